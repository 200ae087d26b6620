// Routes whose replies pages from the allowed origins may read. A request
// whose Origin is allowed gets Access-Control-Allow-Origin (its own origin
// with Vary: Origin, or "*" when every origin is allowed) on whatever the
// route answers, error replies and streams included; its preflight (OPTIONS
// with that Origin) is answered 204 without running the route's handler.
// Every other request is answered as if the route stood alone.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "core/allowed_origins.hpp"
#include "core/router.hpp"

namespace velmora {

// Sets the cross-origin headers of the reply to `r`, before the route's
// handler writes anything. Returns true when `r` was a preflight and has
// been answered.
bool answerCrossOrigin(const AllowedOrigins& origins, ResponseWriter& w, const Request& r);

// Registers routes on `router` as Router::handle does, with the origins
// applied. With no allowed origin it registers them unchanged.
class CrossOriginRoutes {
 public:
  CrossOriginRoutes(Router& router, const AllowedOrigins& origins)
      : router_(router), origins_(std::make_shared<const AllowedOrigins>(origins)) {}

  void handle(const std::string& path, Handler handler, BodyUse body = BodyUse::discard);

  // A handler that answers at once stays one.
  template <typename Answer>
    requires std::is_void_v<std::invoke_result_t<Answer&, ResponseWriter&, const Request&>>
  void handle(const std::string& path, Answer answer) {
    if (origins_->none()) {
      router_.handle(path, std::move(answer));
      return;
    }
    router_.handle(path, [origins = origins_, answer = std::move(answer)](
                             ResponseWriter& w, const Request& r) mutable {
      if (!answerCrossOrigin(*origins, w, r)) answer(w, r);
    });
  }

 private:
  Router& router_;
  std::shared_ptr<const AllowedOrigins> origins_;
};

}  // namespace velmora
