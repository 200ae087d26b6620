// The service's HTTP server with a single route, /header?name=N&value=V,
// whose reply carries a header made from the request (name and value
// decoded). Tests use it to see that the server itself never writes a
// header line that holds CR, LF or NUL, whatever a handler put into it.
#include "core/http.hpp"
#include "core/logger.hpp"
#include "core/router.hpp"
#include "core/server.hpp"
#include "core/url.hpp"

namespace {

std::string firstValue(const velmora::QueryValues& query, const std::string& key) {
  auto it = query.find(key);
  return it == query.end() ? std::string() : it->second.front();
}

}  // namespace

int main() {
  velmora::Router router;
  router.handle("/header",
                [](velmora::ResponseWriter& w, const velmora::Request& r) -> velmora::Task<void> {
                  velmora::QueryValues query = velmora::parseQuery(r.rawQuery);
                  w.header().set(firstValue(query, "name"), firstValue(query, "value"));
                  w.write("sent\n");
                  co_return;
                });
  velmora::Error err = velmora::serveHttp(8080, router);
  velmora::logLine("Server failed to start: " + err.message());
  return 1;
}
