#include "platform/executable.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

TEST(ExecutablePath, NamesTheRunningTestProgram) {
  auto self = executablePath();
  ASSERT_FALSE(self.err) << self.err.message();
  EXPECT_EQ(fs::path(self.value).filename().string(), executableName("velmora_platform_tests"));
  EXPECT_TRUE(fs::path(self.value).is_absolute());
}

#ifndef _WIN32
// Sets PATH for one test and puts it back afterwards.
class PathLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    velmora::testing::setEnv("PATH", saved_);
    fs::current_path(cwd_);
  }
  fs::path program(const fs::path& dir, const std::string& name, fs::perms perms) {
    fs::create_directories(dir);
    auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
    return path;
  }
  TempDir tmp_;
  std::string saved_;
  fs::path cwd_;
};

TEST_F(PathLookup, FindsTheFirstExecutableRegularFile) {
  auto plain = program(tmp_.path() / "a", "tool", fs::perms::owner_read);
  fs::create_directories(tmp_.path() / "b" / "tool");  // a folder is no hit
  auto good = program(tmp_.path() / "c", "tool", fs::perms::owner_all);
  program(tmp_.path() / "d", "tool", fs::perms::owner_all);
  std::string path = (tmp_.path() / "a").string() + ":" + (tmp_.path() / "b").string() + ":" +
                     (tmp_.path() / "c").string() + ":" + (tmp_.path() / "d").string();
  velmora::testing::setEnv("PATH", path);
  auto found = lookPath("tool");
  ASSERT_FALSE(found.err) << found.err.message();
  EXPECT_EQ(found.value, good.string());
}

TEST_F(PathLookup, NeverSearchesTheWorkingDirectory) {
  program(tmp_.path(), "tool", fs::perms::owner_all);
  fs::current_path(tmp_.path());
  for (const char* path : {".", "", ":", "./", "relative:."}) {
    velmora::testing::setEnv("PATH", path);
    auto found = lookPath("tool");
    ASSERT_TRUE(found.err) << "PATH=" << path << " found " << found.value;
    EXPECT_EQ(found.err.message(), "exec: \"tool\": executable file not found in $PATH");
  }
}

TEST_F(PathLookup, NameWithADirectoryIsOnlyChecked) {
  auto good = program(tmp_.path(), "tool", fs::perms::owner_all);
  velmora::testing::setEnv("PATH", "");
  auto found = lookPath(good.string());
  ASSERT_FALSE(found.err);
  EXPECT_EQ(found.value, good.string());
  EXPECT_TRUE(lookPath((tmp_.path() / "missing").string()).err);
}
#endif

}  // namespace
}  // namespace velmora::platform
