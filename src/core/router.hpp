// Exact-path routes. Unclean paths are redirected to their clean form;
// unknown paths get "404 page not found".
#pragma once

#include <map>
#include <string>

#include "core/http.hpp"

namespace velmora {

// What a route does with a request body. Only a route that reads a form
// keeps one; every other body is read and dropped as it arrives, so no
// client can make the service hold a body it never looks at.
enum class BodyUse { discard, keep };

// Where a request goes, decided from its method and decoded path alone.
struct Route {
  enum class Kind { handler, redirect, notFound };
  Kind kind = Kind::notFound;
  const Handler* handler = nullptr;  // Kind::handler
  BodyUse body = BodyUse::discard;   // Kind::handler
  std::string location;              // Kind::redirect: the clean path and the query
};

class Router {
 public:
  void handle(const std::string& path, Handler handler, BodyUse body = BodyUse::discard);

  Route route(const Request& r) const;
  // Answers as `route` says: its handler, the redirect, or 404.
  Task<void> serve(ResponseWriter& w, const Request& r, const Route& route) const;
  Task<void> serve(ResponseWriter& w, const Request& r) const;

 private:
  struct Entry {
    Handler handler;
    BodyUse body;
  };
  std::map<std::string, Entry> routes_;
};

// The clean form of a URL path: one slash between segments, "." and ".."
// resolved, a trailing slash kept.
std::string cleanPath(std::string_view path);

}  // namespace velmora
