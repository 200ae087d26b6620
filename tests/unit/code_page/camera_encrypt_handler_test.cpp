// /camera/encrypt: methods, form reading, the checks in their order, and
// what the page shows (and never shows).
#include <gtest/gtest.h>

#include "camera_codes/camera_code.hpp"
#include "code_page/camera_encrypt_handler.hpp"
#include "support/log_capture.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using testing::LogCapture;
using testing::makeRequest;
using testing::RecordingWriter;

const Result<Bytes> goodKey{Bytes(32, 0x17), {}};
const Result<Bytes> brokenKey{
    {},
    Error("camera.key is not a valid camera key; delete it to create a new one (existing "
          "camera codes will stop working)")};
const Result<Bytes>& useGoodKey() { return goodKey; }
const Result<Bytes>& useBrokenKey() { return brokenKey; }

const char* const formType = "application/x-www-form-urlencoded";

Request post(const std::string& body, const char* contentType = formType,
             const std::string& target = "/camera/encrypt") {
  Request r = makeRequest("POST", target, body);
  if (contentType) r.headers.set("Content-Type", contentType);
  r.headers.set("Host", "192.168.1.5:8080");
  return r;
}

EncryptOutcome create(const Request& r, const CameraKeySource& keys = useGoodKey) {
  return createCameraCode(r, keys);
}

// The text between `start` and the next `end` after it, or "(missing)".
std::string between(const std::string& page, const std::string& start, const std::string& end) {
  auto from = page.find(start);
  if (from == std::string::npos) return "(missing)";
  from += start.size();
  return page.substr(from, page.find(end, from) - from);
}

TEST(CameraEncryptHandler, AnswersGetAndPostOnly) {
  struct Case {
    const char* method;
    int status;
  } cases[] = {{"GET", 200},     {"POST", 400},   {"PUT", 405}, {"HEAD", 405},
               {"OPTIONS", 405}, {"DELETE", 405}, {"get", 405}, {"post", 405}};
  for (const auto& c : cases) {
    RecordingWriter w;
    testing::runTask(
        cameraEncryptHandler(w, makeRequest(c.method, "/camera/encrypt?host=10.0.0.1&user=u&pass=p")));
    EXPECT_EQ(w.status, c.status) << c.method;
    EXPECT_FALSE(w.sentHeaders.has("Access-Control-Allow-Origin")) << c.method;
    if (c.status == 405) {
      EXPECT_EQ(w.body, "Use GET or POST\n") << c.method;
      EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
    } else {
      EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/html; charset=utf-8") << c.method;
      EXPECT_EQ(w.sentHeaders.get("Cache-Control"), "no-store") << c.method;
      EXPECT_NE(w.body.find("<form method=\"post\">"), std::string::npos) << c.method;
    }
  }
}

TEST(CameraEncryptHandler, ShowsAnEmptyFormOnGet) {
  RecordingWriter w;
  testing::runTask(cameraEncryptHandler(w, makeRequest("GET", "/camera/encrypt?host=10.0.0.1&user=u")));
  EXPECT_EQ(w.body.find("class=\"error\""), std::string::npos);
  EXPECT_EQ(w.body.find("class=\"done\""), std::string::npos);
  EXPECT_EQ(between(w.body, "name=\"host\" value=\"", "\""), "");
  EXPECT_EQ(between(w.body, "name=\"user\" value=\"", "\""), "");
  EXPECT_NE(w.body.find("<title>Wifi camera code</title>"), std::string::npos);
  EXPECT_NE(w.body.find("Create code"), std::string::npos);
}

TEST(CreateCameraCode, MakesACodeThatOpensToWhatWasTyped) {
  LogCapture log;
  auto [page, status] =
      create(post("host=+192.168.1.20+&user=%09admin+&pass=+p%C3%A4ss|w%2Bord+&service="));
  ASSERT_EQ(status, 200) << page.error;
  EXPECT_EQ(page.error, "");
  EXPECT_EQ(page.host, "192.168.1.20:554");
  EXPECT_EQ(page.user, "admin");
  EXPECT_EQ(page.service, "192.168.1.5:8080");
  EXPECT_EQ(page.value, "192.168.1.5:8080|" + page.token);
  auto [opened, err] = decryptCameraCredentials(goodKey.value, page.token);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(opened.host, "192.168.1.20:554");
  EXPECT_EQ(opened.user, "admin");
  EXPECT_EQ(opened.pass, " p\xC3\xA4ss|w+ord ");  // exactly as typed, blanks included

  std::string logged = log.text();
  EXPECT_NE(logged.find(" [CAMERA] Created camera code for 192.168.1.20:554 via 192.168.1.5:8080 "
                        "from 127.0.0.1:50000\n"),
            std::string::npos)
      << logged;
  for (const std::string& secret : {std::string("admin"), std::string("ss|w"), page.token})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
}

TEST(CreateCameraCode, ReadsTheFormAsABrowserSendsIt) {
  struct Case {
    const char* name;
    Request request;
    std::string wantError;  // "" for success
  } cases[] = {
      {"fields only in the query count as missing",
       post("", formType, "/camera/encrypt?host=10.0.0.1&user=u&pass=p"),
       "host is required, e.g. 192.168.101.154:554"},
      {"the first of a repeated field counts",
       post("host=10.0.0.1&host=%zz0&user=u&user=&pass=p&pass="), "Could not read the form."},
      {"first value", post("host=10.0.0.1&host=bad/&user=u&user=&pass=p&pass="), ""},
      {"media type with parameters and capitals",
       post("host=10.0.0.1&user=u&pass=p", "Application/X-WWW-Form-URLEncoded; charset=UTF-8"), ""},
      {"text/plain body counts as empty", post("host=10.0.0.1&user=u&pass=p", "text/plain"),
       "host is required, e.g. 192.168.101.154:554"},
      {"multipart body counts as empty",
       post("--b\r\nContent-Disposition: form-data; name=\"host\"\r\n\r\n10.0.0.1\r\n--b--\r\n",
            "multipart/form-data; boundary=b"),
       "host is required, e.g. 192.168.101.154:554"},
      {"no content type counts as empty", post("host=10.0.0.1&user=u&pass=p", nullptr),
       "host is required, e.g. 192.168.101.154:554"},
      {"unparsable content type", post("host=10.0.0.1&user=u&pass=p", "@@@"),
       "Could not read the form."},
      {"content type with a bad parameter",
       post("host=10.0.0.1&user=u&pass=p", "application/x-www-form-urlencoded; charset"),
       "Could not read the form."},
      {"malformed escape in the body", post("host=10.0.0.1&user=u&pass=100%"),
       "Could not read the form."},
      {"semicolon in a pair of the body", post("host=10.0.0.1&user=u;x&pass=p"),
       "Could not read the form."},
      {"malformed escape in the query",
       post("host=10.0.0.1&user=u&pass=p", formType, "/camera/encrypt?x=%g1"),
       "Could not read the form."},
      {"semicolon in the query",
       post("host=10.0.0.1&user=u&pass=p", formType, "/camera/encrypt?a=1;b=2"),
       "Could not read the form."},
  };
  for (const auto& c : cases) {
    auto [page, status] = create(c.request);
    EXPECT_EQ(page.error, c.wantError) << c.name;
    EXPECT_EQ(status, c.wantError.empty() ? 200 : 400) << c.name;
    if (c.wantError == "Could not read the form.") {
      EXPECT_EQ(page.host + page.user + page.service, "") << c.name;
    }
  }
}

TEST(CreateCameraCode, TakesBodiesUpToTenMegabytes) {
  std::string fields = "host=10.0.0.1&user=u&pass=p&pad=";
  std::string limit = fields + std::string(maxBodySize - fields.size(), 'x');
  auto fits = create(post(limit));
  EXPECT_EQ(fits.status, 200) << fits.page.error;
  auto tooLong = create(post(limit + "x"));
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(tooLong.page.error, "Could not read the form.");
}

TEST(CreateCameraCode, ShowsTheFirstProblemAndRefillsTheFormWithoutThePassword) {
  struct Case {
    std::string body;
    std::string error;
    std::string host, user, service;  // as refilled into the form
  } cases[] = {
      {"host=&user=u&pass=secret1", "host is required, e.g. 192.168.101.154:554", "", "u", ""},
      {"host=rtsp://cam/&user=&pass=", "host must be ip[:port], got \"rtsp://cam/\"", "rtsp://cam/",
       "", ""},
      {"host=+%5Bfe80::1%5D+&user=+u+&pass=secret1&service=+x+",
       "host must be ip[:port], got \"[fe80::1]\"", "[fe80::1]", "u", "x"},
      {"host=10.0.0.1&user=+&pass=secret1&service=a/b",
       "Camera username and password are required.", "10.0.0.1", "", "a/b"},
      {"host=10.0.0.1&user=u&pass=&service=a/b", "Camera username and password are required.",
       "10.0.0.1", "u", "a/b"},
      {"host=10.0.0.1&user=u&pass=secret1&service=http://pc:8080",
       "Velmora address must be ip[:port], got \"http://pc:8080\"", "10.0.0.1", "u",
       "http://pc:8080"},
      {"host=10.0.0.1&user=u&pass=secret1&service=pc|1",
       "Velmora address must be ip[:port], got \"pc|1\"", "10.0.0.1", "u", "pc|1"},
      {"host=10.0.0.1&user=u&pass=secret1&service=%5Bfe80::5%5D",
       "Velmora address must be ip[:port]", "10.0.0.1", "u", "[fe80::5]"},
      {"host=10.0.0.1&user=a|b&pass=secret1&service=10.0.0.5",
       "the camera username cannot contain |", "10.0.0.1", "a|b", "10.0.0.5"},
  };
  for (const auto& c : cases) {
    auto outcome = create(post(c.body));
    EXPECT_EQ(outcome.status, 400) << c.body;
    EXPECT_EQ(outcome.page.error, c.error) << c.body;
    EXPECT_EQ(outcome.page.value, "") << c.body;
    std::string rendered = renderEncryptPage(outcome.page);
    EXPECT_EQ(between(rendered, "name=\"host\" value=\"", "\""), c.host) << c.body;
    EXPECT_EQ(between(rendered, "name=\"user\" value=\"", "\""), c.user) << c.body;
    EXPECT_EQ(between(rendered, "name=\"service\" value=\"", "\""), c.service) << c.body;
    EXPECT_EQ(rendered.find("secret1"), std::string::npos) << c.body;
    EXPECT_EQ(rendered.find("class=\"done\""), std::string::npos) << c.body;
  }
}

TEST(CreateCameraCode, RendersTypedValuesEscaped) {
  auto outcome =
      create(post("host=%22%3E%3Cb%3E%40&user=%3Cscript%3Ealert(1)%3C%2Fscript%3E&pass=p"));
  ASSERT_EQ(outcome.status, 400);
  std::string page = renderEncryptPage(outcome.page);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(between(page, "name=\"user\" value=\"", "\""), "&lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(between(page, "name=\"host\" value=\"", "\""), "&#34;&gt;&lt;b&gt;@");
  EXPECT_EQ(between(page, "<p class=\"error\">", "</p>"),
            "host must be ip[:port], got &#34;\\&#34;&gt;&lt;b&gt;@&#34;");
}

TEST(CreateCameraCode, ShowsTheCodeAndItsTestLinks) {
  auto outcome = create(post("host=10.0.0.1&user=u&pass=p&service=10.0.0.5"));
  ASSERT_EQ(outcome.status, 200) << outcome.page.error;
  EXPECT_EQ(outcome.page.service, "10.0.0.5:8080");
  std::string page = renderEncryptPage(outcome.page);
  std::string code = outcome.page.token;
  EXPECT_EQ(between(page, "<textarea id=\"value\" rows=\"5\" readonly onclick=\"this.select()\">",
                    "</textarea>"),
            "10.0.0.5:8080|" + code);
  std::string query = "enc%3a" + code.substr(4);
  EXPECT_NE(page.find("href=\"/camera/snapshot?token=" + query + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"/camera/stream?token=" + query + "\""), std::string::npos);
  EXPECT_EQ(page.find("class=\"error\""), std::string::npos);
}

TEST(CreateCameraCode, NeedsTheKeyOnlyOnceTheInputsAreGood) {
  auto bad = create(post("host=10.0.0.1&user=u&pass="), useBrokenKey);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.page.error, "Camera username and password are required.");

  auto [page, status] = create(post("host=10.0.0.1&user=u&pass=p"), useBrokenKey);
  EXPECT_EQ(status, 500);
  EXPECT_EQ(page.error, brokenKey.err.message());
  EXPECT_EQ(page.host, "10.0.0.1");
  EXPECT_EQ(page.token, "");
}

}  // namespace
}  // namespace velmora
