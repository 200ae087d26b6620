// What both live streams send: one endless multipart reply whose parts are
// JPEG frames, separated by the boundary "frame".
#pragma once

#include "core/http.hpp"

namespace velmora {

inline constexpr const char* streamBoundary = "frame";

// Content-Type multipart/x-mixed-replace with the boundary, Cache-Control
// no-store. Nothing is sent yet.
void setStreamReplyHeaders(Headers& headers);

}  // namespace velmora
