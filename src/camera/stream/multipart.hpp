// The body of both live streams: one endless multipart/x-mixed-replace
// reply whose parts are JPEG pictures, each written as
//
//   --frame\r\n
//   Content-Type: image/jpeg\r\n
//   Content-Length: <n>\r\n
//   \r\n
//   <n bytes of JPEG>\r\n
//
// ffmpeg writes the camera stream in this form (told the boundary by
// streamArguments) and may end it with "--frame--"; the sample stream
// writes its parts with jpegPart(). The part reader splits ffmpeg's output
// into whole parts: a part reaches a viewer only when all of it has
// arrived, byte for byte as ffmpeg wrote it, so that each viewer can start
// and skip at part boundaries. Parts may arrive split across any number of
// reads; anything that is not a part, a part without a length, or one
// longer than maxBodyBytes makes the output broken for good.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "camera/stream/part_buffers.hpp"
#include "camera/stream/stream_part.hpp"
#include "core/http.hpp"

namespace velmora {

// The boundary between the parts.
inline constexpr std::string_view streamBoundary = "frame";

// Content-Type multipart/x-mixed-replace with the boundary, Cache-Control
// no-store. Nothing is sent yet.
void setStreamReplyHeaders(Headers& headers);

// One whole part holding `jpeg`: boundary line, headers with its length,
// the picture and its line end.
std::string jpegPart(std::string_view jpeg);

// Splits ffmpeg's output into whole parts, as above.
class PartReader {
 public:
  // A part's header lines, boundary included, may take at most this much.
  static constexpr std::size_t maxHeaderBytes = 4096;
  // A part's picture may take at most this much (a 4K JPEG at high quality
  // stays far below it).
  static constexpr std::size_t maxBodyBytes = 32u << 20;

  enum class State {
    reading,  // everything so far is (the start of) parts
    ended,    // the closing boundary came; later bytes are ignored
    broken,   // bytes that are no part came; later bytes are ignored
  };

  // Takes the next bytes of the output and appends each part they complete
  // to `parts`, in order.
  State feed(std::string_view bytes, std::vector<SharedPart>& parts);

  State state() const { return state_; }
  // Whether bytes of an unfinished part are held.
  bool midPart() const { return !pending_.bytes.empty(); }

 private:
  enum class Step { boundary, headers, body, bodyEnd };

  bool takeHeaderLine(std::string_view line);
  void finishPart(std::vector<SharedPart>& parts);
  State breakOff();

  State state_ = State::reading;
  Step step_ = Step::boundary;
  StreamPart pending_;
  std::size_t lineStart_ = 0;           // where the header line being read starts
  std::size_t contentLength_ = 0;
  bool haveLength_ = false;
  // Where the parts' bytes come from, and go back to.
  std::shared_ptr<PartBuffers> buffers_ = std::make_shared<PartBuffers>();
};

}  // namespace velmora
