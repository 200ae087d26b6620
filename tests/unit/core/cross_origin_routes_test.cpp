// Routes that pages from allowed origins may read: which replies get the
// cross-origin headers, the preflight, and that whatever the handler sends
// keeps them.
#include <gtest/gtest.h>

#include <optional>

#include "core/cross_origin_routes.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using testing::makeRequest;
using testing::RecordingWriter;
using testing::runTask;

constexpr const char* listed = "https://pos.example.com";

// A router with the three shapes of route the service has: one that
// answers at once, a streamed reply with a Content-Type of its own, and an
// error reply.
struct Service {
  explicit Service(const std::string& list) {
    auto [origins, err] = AllowedOrigins::parse(list);
    EXPECT_FALSE(err) << err.message();
    CrossOriginRoutes routes(router, origins);
    routes.handle("/health", [](ResponseWriter& w, const Request&) { w.write("OK"); });
    routes.handle("/live", [](ResponseWriter& w, const Request&) -> Task<void> {
      w.header().set("Content-Type", "text/event-stream");
      w.header().set("Cache-Control", "no-store");
      w.write("retry: 1000\n\n");
      co_await w.flush();
    });
    routes.handle("/weight", [](ResponseWriter& w, const Request&) -> Task<void> {
      writeTextError(w, 503, "busy");
      co_return;
    });
  }

  RecordingWriter answer(const std::string& method, const std::string& path,
                         const std::optional<std::string>& origin) {
    Request r = makeRequest(method, path);
    if (origin) r.headers.add("Origin", *origin);
    RecordingWriter w;
    runTask(router.serve(w, r));
    return w;
  }

  Router router;
};

struct Case {
  const char* name;
  std::string list;
  std::string method;
  std::optional<std::string> origin;
  std::string allowOrigin;  // "" for none
  bool vary;
};

TEST(CrossOriginRoutes, HeadersOnEveryShapeOfReply) {
  const Case cases[] = {
      {"listed", listed, "GET", listed, listed, true},
      {"listed, sent in capitals", listed, "GET", "HTTPS://POS.EXAMPLE.COM",
       "HTTPS://POS.EXAMPLE.COM", true},
      {"listed, HEAD", listed, "HEAD", listed, listed, true},
      {"unlisted", listed, "GET", "https://evil.example.com", "", false},
      {"unlisted preflight", listed, "OPTIONS", "https://evil.example.com", "", false},
      {"no Origin", listed, "GET", std::nullopt, "", false},
      {"OPTIONS without Origin", listed, "OPTIONS", std::nullopt, "", false},
      {"star", "*", "GET", "https://any.example.com", "*", false},
      {"star, opaque origin", "*", "GET", "null", "*", false},
      {"star, no Origin", "*", "GET", std::nullopt, "*", false},
      {"star, OPTIONS without Origin", "*", "OPTIONS", std::nullopt, "*", false},
      {"no list", "", "GET", listed, "", false},
      {"no list, OPTIONS", "", "OPTIONS", listed, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service(c.list);
    RecordingWriter health = service.answer(c.method, "/health", c.origin);
    RecordingWriter live = service.answer(c.method, "/live", c.origin);
    RecordingWriter weight = service.answer(c.method, "/weight", c.origin);
    // The handlers answered as they would alone, with the headers beside theirs.
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "OK");
    EXPECT_EQ(live.sentHeaders.get("Content-Type"), "text/event-stream");
    EXPECT_EQ(live.body, "retry: 1000\n\n");
    EXPECT_EQ(weight.status, 503);
    EXPECT_EQ(weight.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(weight.body, "busy\n");
    for (const RecordingWriter* w : {&health, &live, &weight}) {
      EXPECT_EQ(w->sentHeaders.get("Access-Control-Allow-Origin"), c.allowOrigin);
      EXPECT_EQ(w->sentHeaders.get("Vary"), c.vary ? "Origin" : "");
      EXPECT_FALSE(w->sentHeaders.has("Access-Control-Allow-Methods"));
    }
  }
}

TEST(CrossOriginRoutes, PreflightOfAnAllowedOrigin) {
  const std::pair<std::string, std::string> cases[] = {
      {listed, listed},
      {"*", "*"},
  };
  for (const auto& [list, allowOrigin] : cases) {
    Service service(list);
    for (const char* path : {"/health", "/live", "/weight"}) {
      SCOPED_TRACE(list + " " + path);
      RecordingWriter w = service.answer("OPTIONS", path, listed);
      EXPECT_EQ(w.status, 204);
      EXPECT_EQ(w.body, "");  // the handler did not run
      EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), allowOrigin);
      EXPECT_EQ(w.sentHeaders.get("Vary"), list == "*" ? "" : "Origin");
      EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Methods"), "GET, OPTIONS");
      EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Private-Network"), "true");
      EXPECT_EQ(w.sentHeaders.get("Access-Control-Max-Age"), "600");
      EXPECT_FALSE(w.sentHeaders.has("Content-Type"));
    }
  }
}

// The server runs a handler that answers at once without watching the
// connection; wrapped, it still is one.
TEST(CrossOriginRoutes, AHandlerThatAnswersAtOnceStaysOne) {
  for (const char* list : {"", listed}) {
    Service service(list);
    EXPECT_FALSE(service.router.route(makeRequest("GET", "/health")).waits) << list;
    EXPECT_TRUE(service.router.route(makeRequest("GET", "/live")).waits) << list;
  }
}

}  // namespace
}  // namespace velmora
