// /camera/stream/sample: a synthetic live stream for testing without a
// camera. The blue sample picture with a white square that steps 8 pixels
// to the right per frame, five frames a second.
#pragma once

#include <cstdint>
#include <string>

#include "camera/jpeg.hpp"
#include "base/error.hpp"
#include "core/http.hpp"

namespace velmora {

void cameraSampleStreamHandler(ResponseWriter& w, const Request& r);

// Frame `frameNumber` of a sample stream (counting from 0) as a picture.
rgbaPicture drawSampleFrame(std::uint64_t frameNumber);

// The whole multipart part of that frame: part header with the JPEG's
// length, the JPEG, "\r\n"; or the encoder's error.
const Result<std::string>& sampleStreamPart(std::uint64_t frameNumber);

}  // namespace velmora
