// Exact-path routes. Unclean paths are redirected to their clean form;
// unknown paths get "404 page not found".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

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
  std::string_view path;             // Kind::handler: the registered path, the router's own
  BodyUse body = BodyUse::discard;   // Kind::handler
  bool waits = true;                 // Kind::handler: false for one that answers at once
  std::string location;              // Kind::redirect: the clean path and the query
};

class Router {
 public:
  void handle(const std::string& path, Handler handler, BodyUse body = BodyUse::discard);
  // A handler that answers at once, awaiting nothing ("/health"): the
  // server runs it without watching the connection meanwhile.
  template <typename Answer>
    requires std::is_void_v<std::invoke_result_t<Answer&, ResponseWriter&, const Request&>>
  void handle(const std::string& path, Answer answer) {
    handleAtOnce(path, std::move(answer));
  }

  Route route(const Request& r) const;
  // Answers as `route` says: its handler, the redirect, or 404.
  Task<void> serve(ResponseWriter& w, const Request& r, const Route& route) const;
  Task<void> serve(ResponseWriter& w, const Request& r) const;

 private:
  void handleAtOnce(const std::string& path,
                    std::function<void(ResponseWriter&, const Request&)> answer);

  struct Entry {
    Handler handler;
    BodyUse body;
    bool waits;
  };
  std::map<std::string, Entry> routes_;
};

// The clean form of a URL path: one slash between segments, "." and ".."
// resolved, a trailing slash kept.
std::string cleanPath(std::string_view path);

}  // namespace velmora
