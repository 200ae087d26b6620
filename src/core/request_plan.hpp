// What the server makes of a request once its head is read, before any of
// its body: the request target taken apart, the transfer coding checked,
// and where the request goes. Pure, with no socket, so that it can be fed
// anything (fuzz/request_path.cpp).
#pragma once

#include "core/http.hpp"
#include "core/router.hpp"

namespace velmora {

struct RequestPlan {
  enum class Step {
    refuseCoding,   // 501, and the connection closes before the body is read
    badRequest,     // 400: the target is neither a path nor "*", or a bad %-escape
    serverOptions,  // "OPTIONS *": 200 with an empty body
    route,          // answered as `route` says
  };
  Step step = Step::route;
  Route route;
  bool keepBody = false;  // read the body into the request; else drop it as it arrives
};

// Fills request.path (decoded) and request.rawQuery from request.target and
// decides. An absolute target ("http://host/path") counts by its path.
RequestPlan planRequest(Request& request, const Router& router);

}  // namespace velmora
