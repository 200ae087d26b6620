// The camera key file: created when missing, read when valid, never touched
// when it is there but unusable; and the run-once outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/hex.hpp"
#include "camera_codes/camera_key.hpp"
#include "support/environment.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void setKeyFileVariable(const char* value) {
  testing::setEnv("CAMERA_KEY_FILE", value ? std::optional<std::string>(value) : std::nullopt);
}

// The new key file is readable by its owner only. On Windows no access
// entry may name anyone but the current user (wine adds LocalSystem to what
// it reports, as it keeps no access lists of its own).
void expectOwnerOnly(const std::string& path) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
  CloseHandle(token);
  PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  PSID system = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  ASSERT_TRUE(
      AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
  int own = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    own += EqualSid(sid, self) ? 1 : 0;
    EXPECT_TRUE(EqualSid(sid, self) || EqualSid(sid, system)) << "entry " << i;
  }
  EXPECT_EQ(own, 1);
  FreeSid(system);
  LocalFree(descriptor);
#else
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

const std::string validHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(ReadOrCreateCameraKey, CreatesAMissingKeyFile) {
  TempDir dir;
  std::string path = (dir.path() / "camera.key").string();
  LogCapture log;
  auto [key, err] = readOrCreateCameraKey(path);
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(key.size(), 32u);

  std::string content = readFile(path);
  ASSERT_EQ(content.size(), 65u);
  EXPECT_EQ(content, encodeHex(key) + "\n");
  EXPECT_EQ(content.find_first_not_of("0123456789abcdef"), 64u);
  expectOwnerOnly(path);
  std::string absolute = fs::absolute(path).lexically_normal().string();
  EXPECT_NE(log.text().find(" [CAMERA] Created camera key " + absolute +
                            ". Back it up: camera codes stop working without it.\n"),
            std::string::npos)
      << log.text();

  // The next start reads the same key back.
  EXPECT_EQ(readOrCreateCameraKey(path).value, key);
}

TEST(ReadOrCreateCameraKey, AcceptsHandWrittenKeys) {
  const char* contents[] = {
      "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
      "  000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f \t\n",
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\r\n",
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
  };
  for (const char* content : contents) {
    TempDir dir;
    auto path = dir.write("camera.key", content).string();
    auto [key, err] = readOrCreateCameraKey(path);
    ASSERT_FALSE(err) << content << ": " << err.message();
    EXPECT_EQ(encodeHex(key), validHex) << content;
  }
}

TEST(ReadOrCreateCameraKey, RefusesAndKeepsInvalidFiles) {
  const std::string contents[] = {
      "",
      "\n",
      validHex.substr(0, 62) + "\n",
      validHex.substr(0, 63) + "\n",
      validHex + "00\n",
      validHex.substr(0, 32) + " " + validHex.substr(32) + "\n",
      validHex.substr(0, 63) + "g\n",
      "0x" + validHex.substr(2) + "\n",
  };
  for (const auto& content : contents) {
    TempDir dir;
    auto path = dir.write("camera.key", content).string();
    auto [key, err] = readOrCreateCameraKey(path);
    EXPECT_EQ(err.message(), path +
                                 " is not a valid camera key; delete it to create a new one "
                                 "(existing camera codes will stop working)")
        << content;
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(readFile(path), content);
  }
}

TEST(ReadOrCreateCameraKey, ReportsFilesItCannotReadOrWrite) {
  TempDir dir;
  std::string folder = (dir.path() / "keys").string();
  fs::create_directory(folder);
  auto read = readOrCreateCameraKey(folder);
  EXPECT_EQ(read.err.message().rfind("cannot read camera key " + folder + ": ", 0), 0u)
      << read.err.message();
  EXPECT_TRUE(fs::is_directory(folder));

  std::string inMissingFolder = (dir.path() / "missing" / "camera.key").string();
  LogCapture log;
  auto saved = readOrCreateCameraKey(inMissingFolder);
  EXPECT_EQ(saved.err.message().rfind("cannot save camera key to " + inMissingFolder + ": ", 0), 0u)
      << saved.err.message();
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(log.text(), "");
}

TEST(ReadOrCreateCameraKey, WritesNothingWithoutRandomBytes) {
  TempDir dir;
  std::string path = (dir.path() / "camera.key").string();
  Error cause("entropy source unavailable");
  auto [key, err] = readOrCreateCameraKey(path, [&](std::span<std::uint8_t>) { return cause; });
  EXPECT_EQ(err.message(), "cannot create camera key: entropy source unavailable");
  EXPECT_TRUE(err.is(cause));
  EXPECT_FALSE(fs::exists(path));
}

TEST(CameraKeyPath, ComesFromTheTrimmedVariable) {
  struct Case {
    const char* variable;
    const char* path;
  } cases[] = {{nullptr, "camera.key"},
               {"", "camera.key"},
               {" \t ", "camera.key"},
               {"  keys/site.key\t", "keys/site.key"}};
  for (const auto& c : cases) {
    setKeyFileVariable(c.variable);
    EXPECT_EQ(cameraKeyPath(), c.path) << (c.variable ? c.variable : "(unset)");
  }
  setKeyFileVariable("keys/site.key");
  EXPECT_EQ(pathBesideCameraKey("camera.json"),
            fs::path("keys/camera.json").make_preferred().string());
  setKeyFileVariable(nullptr);
  EXPECT_EQ(pathBesideCameraKey("camera.json"), "camera.json");
}

TEST(CameraKeyCache, ConcurrentFirstCallersShareOneLoad) {
  TempDir dir;
  std::string path = (dir.path() / "camera.key").string();
  LogCapture log;
  cameraKey cache;
  std::atomic<int> loads{0};
  auto load = [&] {
    ++loads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return readOrCreateCameraKey(path);
  };
  std::vector<const Result<Bytes>*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = &cache.get(load); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (auto* outcome : seen) {
    EXPECT_EQ(outcome, seen.front());
    EXPECT_FALSE(outcome->err);
  }
  EXPECT_EQ(readFile(path), encodeHex(seen.front()->value) + "\n");
}

TEST(CameraKeyCache, KeepsAFailureForTheWholeRun) {
  TempDir dir;
  std::string path = (dir.path() / "missing" / "camera.key").string();
  cameraKey cache;
  auto load = [&] { return readOrCreateCameraKey(path); };
  Error first = cache.get(load).err;
  ASSERT_TRUE(first);
  fs::create_directory(dir.path() / "missing");  // mending it changes nothing now
  EXPECT_TRUE(cache.get(load).err.is(first));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace velmora
