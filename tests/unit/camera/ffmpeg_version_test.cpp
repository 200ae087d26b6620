#include "camera/ffmpeg_version.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;

const std::string standInVersion =
    "ffmpeg version velmora-stand-in Copyright (c) the Velmora tests";

// The stand-in ffmpeg, each -version run leaving a file in runs_.
class FfmpegVersionsTest : public ::testing::Test {
 protected:
  FfmpegFacts ask(FfmpegVersions& versions) { return testing::runTask(versions.facts()); }
  std::size_t runs() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(runs_.path()))
      ++n;
    return n;
  }
  void steps(const std::string& more) {
    steps_.emplace("VELMORA_STREAM_FFMPEG_version",
                   "pid=" + (runs_.path() / "{pid}").string() + ";" + more);
  }
  // A lookup that finds whatever `path` holds at the time.
  FfmpegVersions::Lookup lookupOf(const std::string* path) {
    return [path] { return Result<std::string>{*path, {}}; };
  }

  testing::TempDir runs_;
  std::optional<ScopedEnv> steps_;
  std::string standIn = testing::helperProgram("stream_ffmpeg");
};

TEST_F(FfmpegVersionsTest, ReadsTheVersionOncePerPath) {
  steps("");
  std::string path = standIn;
  FfmpegVersions versions(lookupOf(&path));
  for (int i = 0; i < 3; ++i) {
    FfmpegFacts facts = ask(versions);
    EXPECT_EQ(facts.path, standIn);
    EXPECT_TRUE(facts.found);
    EXPECT_EQ(facts.version, standInVersion);
    EXPECT_EQ(facts.error, "");
  }
  EXPECT_EQ(runs(), 1u);

  // Another path to the same program is another ffmpeg as far as anyone knows.
  path = (std::filesystem::path(standIn).parent_path() / ".." / "helpers" /
          std::filesystem::path(standIn).filename())
             .string();
  EXPECT_EQ(ask(versions).version, standInVersion);
  EXPECT_EQ(runs(), 2u);
  path = standIn;
  EXPECT_EQ(ask(versions).version, standInVersion);
  EXPECT_EQ(runs(), 3u);
}

TEST_F(FfmpegVersionsTest, NoProgramThereRunsNothing) {
  steps("");
  testing::TempDir dir;
  std::string path = (dir.path() / "ffmpeg").string();
  FfmpegVersions versions(lookupOf(&path));
  FfmpegFacts facts = ask(versions);
  EXPECT_EQ(facts.path, path);
  EXPECT_FALSE(facts.found);
  EXPECT_EQ(facts.version, "");
  EXPECT_EQ(facts.error, "");

  FfmpegVersions none([] { return Result<std::string>{{}, Error("ffmpeg not found: put it")}; });
  facts = ask(none);
  EXPECT_EQ(facts.path, "");
  EXPECT_FALSE(facts.found);
  EXPECT_EQ(facts.error, "ffmpeg not found: put it");
  EXPECT_EQ(runs(), 0u);
}

TEST_F(FfmpegVersionsTest, AFailedReadIsToldAndKept) {
  // A run that fails at once gets a limit a loaded machine cannot miss.
  const struct {
    const char* steps;
    std::chrono::milliseconds limit;
    const char* error;
  } cases[] = {
      {"exit=3", 10s, "ffmpeg -version failed: exit status 3"},
      {"sleep=5000", 300ms, "ffmpeg -version did not end within 300ms"},
  };
  for (const auto& c : cases) {
    testing::TempDir runs;
    steps_.reset();
    steps_.emplace("VELMORA_STREAM_FFMPEG_version",
                   "pid=" + (runs.path() / "{pid}").string() + ";" + c.steps);
    std::string path = standIn;
    FfmpegVersions versions(lookupOf(&path), c.limit);
    for (int i = 0; i < 2; ++i) {
      FfmpegFacts facts = ask(versions);
      EXPECT_TRUE(facts.found) << c.steps;
      EXPECT_EQ(facts.version, "") << c.steps;
      EXPECT_EQ(facts.error, c.error) << c.steps;
    }
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(runs.path()))
      ++n;
    EXPECT_EQ(n, 1u) << c.steps;
  }
}

TEST_F(FfmpegVersionsTest, AReadCutShortByTheAskerIsTriedAgain) {
  steps("sleep=2000");
  std::string path = standIn;
  FfmpegVersions versions(lookupOf(&path));
  FfmpegFacts facts = testing::runTaskCancelledAfter(versions.facts(), 200ms);
  EXPECT_EQ(facts.version, "");
  steps("");
  EXPECT_EQ(ask(versions).version, standInVersion);
}

}  // namespace
}  // namespace velmora
