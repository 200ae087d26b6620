// loadCameraConfig: camera.json beside the camera key.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera/camera_settings.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::TempDir;

Result<cameraConfig> loadText(const std::string& text) {
  TempDir dir;
  return loadCameraConfig(dir.write("camera.json", text).string());
}

TEST(LoadCameraConfig, ReadsTheFourMembers) {
  struct Case {
    const char* name;
    std::string json;
    cameraConfig want;
  } cases[] = {
      {"plain",
       R"({"host":"192.168.1.20","user":"admin","pass":"secret"})",
       {"192.168.1.20:554", "admin", "secret", "stream1"}},
      {"names in any case",
       R"({"HOST":"10.0.0.1:8554","User":"a","PASS":"p","sTrEaM":"stream2"})",
       {"10.0.0.1:8554", "a", "p", "stream2"}},
      {"long s folds to s",
       "{\"host\":\"h\",\"user\":\"u\",\"pass\":\"p\",\"\xC5\xBFtream\":\"stream2\"}",
       {"h:554", "u", "p", "stream2"}},
      {"last duplicate wins",
       R"({"host":"a","user":"u","pass":"p","Host":"b"})",
       {"b:554", "u", "p", "stream1"}},
      {"other members ignored",
       R"({"comment":{"host":[1,{"user":2}]},"host":"h","user":"u","pass":"p","port":554,"x":null})",
       {"h:554", "u", "p", "stream1"}},
      {"user and stream trimmed, pass not",
       "{\"host\":\" h \",\"user\":\"\\t admin \",\"pass\":\" \",\"stream\":\" stream2\\n\"}",
       {"h:554", "admin", " ", "stream2"}},
      {"null leaves a field empty",
       R"({"host":"h","user":"u","pass":"p","stream":null})",
       {"h:554", "u", "p", "stream1"}},
      {"null after a value",
       R"({"host":"h","user":"u","pass":"p","user":null})",
       {"h:554", "u", "p", "stream1"}},
      {"escapes and white space",
       " \r\n{ \"host\" : \"h\\u0031\" , \"user\":\"\\u00e4\", \"pass\":\"p\\\"\" }\n\n",
       {"h1:554", "\xC3\xA4", "p\"", "stream1"}},
  };
  for (const auto& c : cases) {
    auto [config, err] = loadText(c.json);
    ASSERT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(config.host, c.want.host) << c.name;
    EXPECT_EQ(config.user, c.want.user) << c.name;
    EXPECT_EQ(config.pass, c.want.pass) << c.name;
    EXPECT_EQ(config.stream, c.want.stream) << c.name;
  }
}

TEST(LoadCameraConfig, RefusesBadDocuments) {
  struct Case {
    const char* name;
    std::string json;
    std::string message;  // exact, or a prefix when it ends in ": "
  } cases[] = {
      {"empty file", "", "camera.json: invalid JSON"},
      {"byte-order mark", "\xEF\xBB\xBF{\"host\":\"h\",\"user\":\"u\",\"pass\":\"p\"}",
       "camera.json: invalid JSON"},
      {"trailing data", R"({"host":"h","user":"u","pass":"p"} {})", "camera.json: invalid JSON"},
      {"trailing comma", R"({"host":"h","user":"u","pass":"p",})", "camera.json: invalid JSON"},
      {"comment", "// camera\n{\"host\":\"h\",\"user\":\"u\",\"pass\":\"p\"}",
       "camera.json: invalid JSON"},
      {"cut short", R"({"host":"h","user":"u","pass":"p")", "camera.json: invalid JSON"},
      {"array", R"([{"host":"h"}])",
       "camera.json: camera settings must be a JSON object, not an array"},
      {"string", R"("h")", "camera.json: camera settings must be a JSON object, not a string"},
      {"number member", R"({"host":"h","user":"u","pass":1234})",
       "camera.json: member \"pass\" must be a string, not a number"},
      {"object member", R"({"host":{"ip":"h"},"user":"u","pass":"p"})",
       "camera.json: member \"host\" must be a string, not an object"},
      {"bool member", R"({"host":"h","user":"u","pass":"p","Stream":true})",
       "camera.json: member \"stream\" must be a string, not a boolean"},
      {"null document", "null", "camera.json: host is required, e.g. 192.168.101.154:554"},
      {"empty object", "{}", "camera.json: host is required, e.g. 192.168.101.154:554"},
      {"bad host", R"({"host":"rtsp://h/","user":"u","pass":"p"})",
       "camera.json: host must be ip[:port], got \"rtsp://h/\""},
      {"blank user", R"({"host":"h","user":" \t","pass":"p"})",
       "camera.json: user and pass are required"},
      {"empty pass", R"({"host":"h","user":"u","pass":""})",
       "camera.json: user and pass are required"},
      {"capital stream", R"({"host":"h","user":"u","pass":"p","stream":"Stream1"})",
       "camera.json: stream must be stream1 or stream2"},
  };
  for (const auto& c : cases) {
    auto [config, err] = loadText(c.json);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message().substr(0, c.message.size()), c.message)
        << c.name << ": " << err.message();
    EXPECT_FALSE(err.is(errCameraConfigMissing)) << c.name;
  }
}

TEST(LoadCameraConfig, TellsAMissingFileFromOneItCannotRead) {
  TempDir dir;
  auto missing = loadCameraConfig((dir.path() / "camera.json").string()).err;
  EXPECT_TRUE(missing.is(errCameraConfigMissing));
  EXPECT_EQ(missing.message(), "camera.json not found");

  std::filesystem::create_directory(dir.path() / "camera.json");
  auto folder = loadCameraConfig((dir.path() / "camera.json").string()).err;
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder.is(errCameraConfigMissing));
  EXPECT_NE(folder.message().rfind("camera.json: ", 0), 0u) << folder.message();
}

}  // namespace
}  // namespace velmora
