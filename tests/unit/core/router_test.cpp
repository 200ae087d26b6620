#include <gtest/gtest.h>

#include "core/router.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"

using namespace velmora;
using velmora::testing::makeRequest;
using velmora::testing::RecordingWriter;
using velmora::testing::runTask;

TEST(CleanPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"/time", "/time"},
      {"//time", "/time"},
      {"/a/./b", "/a/b"},
      {"/a/../time", "/time"},
      {"/../time", "/time"},
      {"/serial/", "/serial/"},
      {"/a//b/", "/a/b/"},
      {"", "/"},
      {"/", "/"},
      {"/.", "/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.handle("/time", [this](ResponseWriter& w, const Request& r) -> Task<void> {
      seenMethod = r.method;
      w.write("t");
      co_return;
    });
  }
  Router router;
  std::string seenMethod;
};

TEST_F(RouterTest, ExactPathsOnlyAndAnyMethod) {
  for (const char* method : {"GET", "POST", "FOO", "get"}) {
    RecordingWriter w;
    runTask(router.serve(w, makeRequest(method, "/time?x=1")));
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(seenMethod, method);
  }
  for (const char* target : {"/time/", "/", "/times", "/TIME"}) {
    RecordingWriter w;
    runTask(router.serve(w, makeRequest("GET", target)));
    EXPECT_EQ(w.status, 404) << target;
    EXPECT_EQ(w.body, "404 page not found\n");
    EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.sentHeaders.get("X-Content-Type-Options"), "nosniff");
  }
}

// A handler that awaits nothing is routed like any other, and told apart,
// so that the server can run it without watching the connection.
TEST_F(RouterTest, AHandlerThatAnswersAtOnce) {
  router.handle("/health", [](ResponseWriter& w, const Request&) { w.write("OK"); });
  const Request health = makeRequest("GET", "/health");
  EXPECT_FALSE(router.route(health).waits);
  EXPECT_TRUE(router.route(makeRequest("GET", "/time")).waits);
  RecordingWriter w;
  runTask(router.serve(w, health));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "OK");
}

TEST_F(RouterTest, UncleanPathsRedirectKeepingTheQuery) {
  RecordingWriter w;
  runTask(router.serve(w, makeRequest("GET", "//time?a=1&b=2")));
  EXPECT_EQ(w.status, 301);
  EXPECT_EQ(w.sentHeaders.get("Location"), "/time?a=1&b=2");
  EXPECT_TRUE(seenMethod.empty());

  RecordingWriter w2;
  runTask(router.serve(w2, makeRequest("POST", "/x/../serial/")));
  EXPECT_EQ(w2.status, 301);
  EXPECT_EQ(w2.sentHeaders.get("Location"), "/serial/");
}

// The decoded path goes back into the Location in URL form: whatever the
// request decoded to, the header stays one line, and never names another
// host ("//host" or "/\host", which browsers read as "//host").
TEST_F(RouterTest, RedirectsWriteThePathInUrlForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"//x%0d%0aSet-Cookie:%20pwned=1%0d%0aX-Injected:%20yes",
       "/x%0D%0ASet-Cookie:%20pwned=1%0D%0AX-Injected:%20yes"},
      {"//%0d%0aContent-Length:%200%0d%0a%0d%0a%3Cscript%3E",
       "/%0D%0AContent-Length:%200%0D%0A%0D%0A%3Cscript%3E"},
      {"//%5Cevil.example/x", "/%5Cevil.example/x"},
      {"//%09/evil.example", "/%09/evil.example"},
      {"/a/..//%00%7F%22%25%3C%3E%5E%60%7B%7C%7D", "/%00%7F%22%25%3C%3E%5E%60%7B%7C%7D"},
      {"/./caf%C3%A9", "/caf%C3%A9"},
      {"//-._~!$&'()*+,;=:@/", "/-._~!$&'()*+,;=:@/"},
      {"//time?a=%0d%0a&b=<\"'>", "/time?a=%0d%0a&b=<\"'>"},
  };
  for (const auto& [target, location] : cases) {
    RecordingWriter w;
    runTask(router.serve(w, makeRequest("GET", target)));
    EXPECT_EQ(w.status, 301) << target;
    EXPECT_EQ(w.sentHeaders.get("Location"), location) << target;
  }
}

TEST_F(RouterTest, RedirectBodyEscapesTheLink) {
  RecordingWriter w;
  runTask(router.serve(w, makeRequest("GET", "//a/../x'y?q=\"><script>&z")));
  EXPECT_EQ(w.sentHeaders.get("Location"), "/x'y?q=\"><script>&z");
  EXPECT_EQ(w.body,
            "<a href=\"/x&#39;y?q=&#34;&gt;&lt;script&gt;&amp;z\">Moved Permanently</a>.\n\n");
}
