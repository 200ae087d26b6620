#include "camera/ffmpeg_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/executable.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

const std::string ffmpegName = platform::executableName("ffmpeg");
const std::string notFound = "ffmpeg not found: put " + ffmpegName +
                             " next to the service, add it to PATH, or set FFMPEG_PATH";

fs::path makeProgram(const fs::path& dir) {
  fs::create_directories(dir);
  auto path = dir / ffmpegName;
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

class FfmpegLookup : public ::testing::Test {
 protected:
  TempDir tmp_;
  fs::path service_ = tmp_.path() / "service" / platform::executableName("velmora");
  // An empty search path unless a test puts a folder on it.
  ScopedEnv path_{"PATH", (tmp_.path() / "empty").string()};
};

TEST_F(FfmpegLookup, ConfiguredPathIsTrimmedAndNotChecked) {
  auto found = findFfmpeg(" \t/no/such/ffmpeg \n", service_.string());
  ASSERT_FALSE(found.err);
  EXPECT_EQ(found.value, "/no/such/ffmpeg");
}

TEST_F(FfmpegLookup, BlankConfiguredPathCountsAsUnset) {
  auto found = findFfmpeg(" \t ", service_.string());
  ASSERT_TRUE(found.err);
  EXPECT_EQ(found.err.message(), notFound);
}

TEST_F(FfmpegLookup, FileBesideTheServiceComesBeforeTheSearchPath) {
  auto beside = makeProgram(service_.parent_path());
  makeProgram(tmp_.path() / "bin");
  ScopedEnv path("PATH", (tmp_.path() / "bin").string());
  auto found = findFfmpeg("", service_.string());
  ASSERT_FALSE(found.err) << found.err.message();
  EXPECT_EQ(fs::path(found.value), beside);
}

TEST_F(FfmpegLookup, FolderBesideTheServiceIsPassedOver) {
  fs::create_directories(service_.parent_path() / ffmpegName);
  auto onPath = makeProgram(tmp_.path() / "bin");
  ScopedEnv path("PATH", (tmp_.path() / "bin").string());
  auto found = findFfmpeg("", service_.string());
  ASSERT_FALSE(found.err) << found.err.message();
  EXPECT_EQ(fs::path(found.value), onPath);
}

TEST_F(FfmpegLookup, WorkingDirectoryIsNeverSearched) {
  makeProgram(tmp_.path());
  auto cwd = fs::current_path();
  fs::current_path(tmp_.path());
  ScopedEnv path("PATH", ".");
  auto found = findFfmpeg("", service_.string());
  fs::current_path(cwd);
  ASSERT_TRUE(found.err) << found.value;
  EXPECT_EQ(found.err.message(), notFound);
}

}  // namespace
}  // namespace velmora
