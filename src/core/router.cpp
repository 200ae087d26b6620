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

void Router::handle(const std::string& path, Handler handler) {
  routes_[path] = std::move(handler);
}

void Router::serve(ResponseWriter& w, const Request& r) const {
  if (r.method != "CONNECT") {
    std::string clean = cleanPath(r.path);
    if (clean != r.path) {
      // The decoded path goes back into URL form: raw, a CR/LF in it would
      // split the reply, and a backslash would make a link to another host.
      std::string location = escapeUrlPath(clean);
      if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
      w.header().set("Location", location);
      bool withBody = r.method == "GET" || r.method == "HEAD";
      if (withBody) w.header().set("Content-Type", "text/html; charset=utf-8");
      w.writeHeader(301);
      if (withBody) w.write("<a href=\"" + escapeHtml(location) + "\">Moved Permanently</a>.\n\n");
      return;
    }
  }
  auto it = routes_.find(r.path);
  if (it == routes_.end()) {
    writeTextError(w, 404, "404 page not found");
    return;
  }
  it->second(w, r);
}

}  // namespace velmora
