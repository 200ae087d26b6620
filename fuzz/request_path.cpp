// Requests from outside, as the server takes them in before any handler
// runs: the head through the parser, then the plan (transfer coding,
// target, query, path cleaning and routing), then the body. Whatever the
// bytes, the outcome keeps its promises: a redirect points to a clean path
// on this server in URL form, a route is one that exists, and a kept body
// stays within its limit.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/request_parser.hpp"
#include "core/request_plan.hpp"
#include "core/router.hpp"
#include "core/url.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

Task<void> answerNothing(ResponseWriter&, const Request&) { co_return; }

// The service's paths; only the form page keeps its body.
const Router& serviceRoutes() {
  static const Router router = [] {
    Router r;
    for (const char* path : {"/time", "/health", "/serial", "/usb", "/ports", "/serial/ports",
                             "/usb/ports", "/camera/snapshot", "/camera/test", "/camera/sample",
                             "/camera/stream", "/camera/stream/sample"})
      r.handle(path, answerNothing);
    r.handle("/camera/encrypt", answerNothing, BodyUse::keep);
    return r;
  }();
  return router;
}

bool holdsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void checkPlan(const Request& request, const RequestPlan& plan) {
  if (plan.step != RequestPlan::Step::route) return;
  const Route& route = plan.route;
  switch (route.kind) {
    case Route::Kind::redirect: {
      std::string_view location = route.location;
      check(location.starts_with("/") && !location.starts_with("//") &&
            !location.starts_with("/\\"));
      check(!holdsLineBreakOrNul(location));
      std::string_view path = location.substr(0, location.find('?'));
      std::string decoded;
      check(unescapeUrl(path, false, decoded));
      check(cleanPath(decoded) == decoded);
      check(escapeUrlPath(decoded) == path);
      break;
    }
    case Route::Kind::handler:
      check(route.handler != nullptr);
      check(cleanPath(request.path) == request.path);
      check(plan.keepBody == (request.path == "/camera/encrypt"));
      break;
    case Route::Kind::notFound:
      check(!plan.keepBody);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  RequestParser parser;
  boost::beast::error_code ec;
  std::size_t used = parser.put(boost::asio::buffer(input), ec);
  if (ec || !parser.is_header_done()) return 0;
  input.remove_prefix(used);

  Request& request = parser.request;
  RequestPlan plan = planRequest(request, serviceRoutes());
  checkPlan(request, plan);
  parseQuery(request.rawQuery);

  parser.keepBody(plan.keepBody);
  while (!parser.is_done() && !input.empty()) {
    used = parser.put(boost::asio::buffer(input), ec);
    if (ec == boost::beast::http::error::need_more && used == 0) break;
    if (ec && ec != boost::beast::http::error::need_more) break;
    input.remove_prefix(used);
  }
  check(request.body.size() <= maxBodySize + 1);
  check(plan.keepBody || request.body.empty());
  return 0;
}
