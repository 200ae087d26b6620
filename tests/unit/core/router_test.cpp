#include <gtest/gtest.h>

#include "core/router.hpp"
#include "support/recording_writer.hpp"

using namespace velmora;
using velmora::testing::makeRequest;
using velmora::testing::RecordingWriter;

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
    router.handle("/time", [this](ResponseWriter& w, const Request& r) {
      seenMethod = r.method;
      w.write("t");
    });
  }
  Router router;
  std::string seenMethod;
};

TEST_F(RouterTest, ExactPathsOnlyAndAnyMethod) {
  for (const char* method : {"GET", "POST", "FOO", "get"}) {
    RecordingWriter w;
    router.serve(w, makeRequest(method, "/time?x=1"));
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(seenMethod, method);
  }
  for (const char* target : {"/time/", "/", "/times", "/TIME"}) {
    RecordingWriter w;
    router.serve(w, makeRequest("GET", target));
    EXPECT_EQ(w.status, 404) << target;
    EXPECT_EQ(w.body, "404 page not found\n");
    EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.sentHeaders.get("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(RouterTest, UncleanPathsRedirectKeepingTheQuery) {
  RecordingWriter w;
  router.serve(w, makeRequest("GET", "//time?a=1&b=2"));
  EXPECT_EQ(w.status, 301);
  EXPECT_EQ(w.sentHeaders.get("Location"), "/time?a=1&b=2");
  EXPECT_TRUE(seenMethod.empty());

  RecordingWriter w2;
  router.serve(w2, makeRequest("POST", "/x/../serial/"));
  EXPECT_EQ(w2.status, 301);
  EXPECT_EQ(w2.sentHeaders.get("Location"), "/serial/");
}
