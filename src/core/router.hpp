// Exact-path routes. Unclean paths are redirected to their clean form;
// unknown paths get "404 page not found".
#pragma once

#include <map>
#include <string>

#include "core/http.hpp"

namespace velmora {

class Router {
 public:
  void handle(const std::string& path, Handler handler);
  void serve(ResponseWriter& w, const Request& r) const;

 private:
  std::map<std::string, Handler> routes_;
};

// The clean form of a URL path: one slash between segments, "." and ".."
// resolved, a trailing slash kept.
std::string cleanPath(std::string_view path);

}  // namespace velmora
