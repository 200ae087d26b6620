#include "core/request_plan.hpp"

#include "core/transfer_coding.hpp"
#include "core/url.hpp"

namespace velmora {

RequestPlan planRequest(Request& request, const Router& router) {
  RequestPlan plan;
  // A body in a coding the server can't decode would be taken for the next
  // request on the connection: refused before anything of it is read.
  if (hasUnsupportedTransferCoding(request.headers)) {
    plan.step = RequestPlan::Step::refuseCoding;
    return plan;
  }

  std::string_view target = request.target;
  if (target.starts_with("http://") || target.starts_with("https://")) {
    std::size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::size_t q = target.find('?');
  std::string_view rawPath = target.substr(0, q);
  request.rawQuery = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  if ((!rawPath.starts_with("/") && rawPath != "*") ||
      !unescapeUrl(rawPath, false, request.path)) {
    plan.step = RequestPlan::Step::badRequest;
    return plan;
  }
  // "OPTIONS *" asks about the server as a whole, not about a path.
  if (rawPath == "*" && request.method == "OPTIONS") {
    plan.step = RequestPlan::Step::serverOptions;
    return plan;
  }
  plan.route = router.route(request);
  plan.keepBody = plan.route.kind == Route::Kind::handler && plan.route.body == BodyUse::keep;
  return plan;
}

}  // namespace velmora
