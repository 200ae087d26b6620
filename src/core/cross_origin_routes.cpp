#include "core/cross_origin_routes.hpp"

namespace velmora {
namespace {

// How long a browser may keep a preflight's answer, in seconds.
constexpr const char* preflightMaxAge = "600";

}  // namespace

bool answerCrossOrigin(const AllowedOrigins& origins, ResponseWriter& w, const Request& r) {
  const bool hasOrigin = r.headers.has("Origin");
  Headers& headers = w.header();
  if (origins.anyOrigin()) {
    headers.set("Access-Control-Allow-Origin", "*");
  } else if (std::string origin = r.headers.get("Origin"); hasOrigin && origins.allows(origin)) {
    // Only an origin that matched a listed one is sent back, as it came.
    headers.set("Access-Control-Allow-Origin", std::move(origin));
    headers.set("Vary", "Origin");
  } else {
    return false;
  }
  if (r.method != "OPTIONS" || !hasOrigin) return false;
  headers.set("Access-Control-Allow-Methods", "GET, OPTIONS");
  headers.set("Access-Control-Allow-Private-Network", "true");
  headers.set("Access-Control-Max-Age", preflightMaxAge);
  w.writeHeader(204);
  return true;
}

void CrossOriginRoutes::handle(const std::string& path, Handler handler, BodyUse body) {
  if (origins_->none()) {
    router_.handle(path, std::move(handler), body);
    return;
  }
  // The router keeps the lambda, and with it `handler`, for as long as it serves.
  router_.handle(
      path,
      [origins = origins_, handler = std::move(handler)](ResponseWriter& w,
                                                         const Request& r) -> Task<void> {
        if (answerCrossOrigin(*origins, w, r)) co_return;
        co_await handler(w, r);
      },
      body);
}

}  // namespace velmora
