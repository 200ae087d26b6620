#include "core/router.hpp"

#include <vector>

#include "core/html_escape.hpp"
#include "core/url.hpp"

namespace velmora {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(i, slash - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  if (out.empty()) return "/";
  // A trailing slash stays, as web servers keep it.
  if (path.back() == '/') out += '/';
  return out;
}

void Router::handle(const std::string& path, Handler handler, BodyUse body) {
  routes_[path] = {std::move(handler), body, true};
}

void Router::handleAtOnce(const std::string& path,
                          std::function<void(ResponseWriter&, const Request&)> answer) {
  // The router keeps the lambda, and with it `answer`, for as long as it serves.
  Handler handler = [answer = std::move(answer)](ResponseWriter& w,
                                                 const Request& r) -> Task<void> {
    answer(w, r);
    co_return;
  };
  routes_[path] = {std::move(handler), BodyUse::discard, false};
}

Route Router::route(const Request& r) const {
  if (r.method != "CONNECT") {
    std::string clean = cleanPath(r.path);
    if (clean != r.path) {
      // The decoded path goes back into URL form: raw, a CR/LF in it would
      // split the reply, and a backslash would make a link to another host.
      std::string location = escapeUrlPath(clean);
      if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
      Route redirect;
      redirect.kind = Route::Kind::redirect;
      redirect.location = std::move(location);
      return redirect;
    }
  }
  auto it = routes_.find(r.path);
  Route found;
  if (it == routes_.end()) return found;
  found.kind = Route::Kind::handler;
  found.handler = &it->second.handler;
  found.path = it->first;
  found.body = it->second.body;
  found.waits = it->second.waits;
  return found;
}

Task<void> Router::serve(ResponseWriter& w, const Request& r, const Route& route) const {
  switch (route.kind) {
    case Route::Kind::handler:
      co_await (*route.handler)(w, r);
      co_return;
    case Route::Kind::redirect: {
      w.header().set("Location", route.location);
      bool withBody = r.method == "GET" || r.method == "HEAD";
      if (withBody) w.header().set("Content-Type", "text/html; charset=utf-8");
      w.writeHeader(301);
      if (withBody)
        w.write("<a href=\"" + escapeHtml(route.location) + "\">Moved Permanently</a>.\n\n");
      co_return;
    }
    case Route::Kind::notFound:
      writeTextError(w, 404, "404 page not found");
      co_return;
  }
}

Task<void> Router::serve(ResponseWriter& w, const Request& r) const {
  co_await serve(w, r, route(r));
}

}  // namespace velmora
