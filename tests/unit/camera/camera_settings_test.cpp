// Camera settings: cameraRequestConfig from a camera request's query or
// code, and loadCameraConfig from camera.json beside the camera key.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera/camera_settings.hpp"
#include "camera_codes/camera_code.hpp"
#include "support/recording_writer.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::makeRequest;

const Result<Bytes> goodKey{Bytes(32, 0x42), {}};
const Result<Bytes> missingKey{{}, Error("cannot save camera key to k/camera.key: open")};

const Result<Bytes>& useGoodKey() { return goodKey; }
const Result<Bytes>& useMissingKey() { return missingKey; }

std::string code(std::string_view host, std::string_view user, std::string_view pass) {
  return encryptCameraCredentials(goodKey.value,
                                  {std::string(host), std::string(user), std::string(pass), ""})
      .value;
}

Result<cameraConfig> fromQuery(const std::string& query, const CameraKeySource& keys = useGoodKey) {
  return cameraRequestConfig(makeRequest("GET", "/camera/snapshot?" + query), keys);
}

TEST(CameraRequestConfig, ReadsTheQueryAsItIs) {
  struct Case {
    std::string query;
    cameraConfig want;
  } cases[] = {
      {"host=192.168.1.20&user=admin&pass=secret",
       {"192.168.1.20:554", "admin", "secret", "stream1"}},
      {"host=%20192.168.1.20:8554%20&user=+admin&pass=+&stream=stream2",
       {"192.168.1.20:8554", " admin", " ", "stream2"}},  // user and pass untrimmed
      {"host=10.0.0.1&host=10.0.0.2&user=a&user=b&pass=p&pass=q",
       {"10.0.0.1:554", "a", "p", "stream1"}},  // first value counts
      {"host=10.0.0.1&user=a&pass=p%26q%3D1&HOST=10.0.0.9",
       {"10.0.0.1:554", "a", "p&q=1", "stream1"}},  // keys are case-sensitive
      {"host=10.0.0.1&user=a;b&user=u&pass=%zz&pass=p",
       {"10.0.0.1:554", "u", "p", "stream1"}},  // ";" and bad escapes skip the pair
  };
  for (const auto& c : cases) {
    auto [config, err] = fromQuery(c.query);
    ASSERT_FALSE(err) << c.query << ": " << err.message();
    EXPECT_EQ(config.host, c.want.host) << c.query;
    EXPECT_EQ(config.user, c.want.user) << c.query;
    EXPECT_EQ(config.pass, c.want.pass) << c.query;
    EXPECT_EQ(config.stream, c.want.stream) << c.query;
  }
}

TEST(CameraRequestConfig, ReportsTheFirstProblemInOrder) {
  const std::string hostRequired = "host is required, e.g. 192.168.101.154:554";
  const std::string loginRequired =
      "user and pass are required (the camera account set in the Tapo app)";
  const std::string badStream = "stream must be stream1 or stream2";
  struct Case {
    std::string query;
    std::string message;
  } cases[] = {
      {"token=ENC:abc&host=10.0.0.1&user=u&pass=p", "camera code must start with enc:"},
      {"token=enc:AAAA&host=10.0.0.1&user=u&pass=p", errCameraTokenKey.message()},
      {"token=" + code("", "u", "p") + "&host=10.0.0.1", hostRequired},
      {"user=u&pass=p&stream=bad", hostRequired},
      {"host=rtsp://10.0.0.1/&stream=bad", "host must be ip[:port], got \"rtsp://10.0.0.1/\""},
      {"host=[fe80::1]", "host must be ip[:port], got \"[fe80::1]\""},
      {"host=10.0.0.1&user=u&stream=bad", loginRequired},
      {"host=10.0.0.1&pass=p", loginRequired},
      {"host=10.0.0.1&user=u&pass=p&stream=Stream1", badStream},
      {"host=10.0.0.1&user=u&pass=p&stream=stream1+", badStream},
      {"host=10.0.0.1&user=u&pass=p&stream=stream3", badStream},
  };
  for (const auto& c : cases) {
    auto err = fromQuery(c.query).err;
    EXPECT_EQ(err.message(), c.message) << c.query;
    EXPECT_FALSE(err.statusReply()) << c.query;
  }
}

TEST(CameraRequestConfig, TakesTheLoginFromTheCodeAndTheStreamFromTheQuery) {
  std::string token = code("[fe80::7]:554", "viewer", "pa|ss word");
  auto [config, err] =
      fromQuery("host=10.0.0.1&user=admin&pass=other&stream=stream2&token=" + token);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(config.host, "[fe80::7]:554");
  EXPECT_EQ(config.user, "viewer");
  EXPECT_EQ(config.pass, "pa|ss word");
  EXPECT_EQ(config.stream, "stream2");

  // The colon of "enc:" may come percent-encoded, as the code page's links send it.
  std::string escaped = "enc%3a" + token.substr(4);
  EXPECT_EQ(fromQuery("token=" + escaped).value.user, "viewer");
}

TEST(CameraRequestConfig, AnswersAMissingKeyWithStatus500) {
  auto err =
      fromQuery("token=" + code("10.0.0.1:554", "u", "p") + "&host=10.0.0.1", useMissingKey).err;
  auto capture = err.statusReply();
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->status, 500);
  EXPECT_EQ(capture->msg, missingKey.err.message());
  EXPECT_EQ(err.message(), missingKey.err.message());

  // Without a code the key is never asked for.
  EXPECT_FALSE(fromQuery("host=10.0.0.1&user=u&pass=p", useMissingKey).err);
}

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
