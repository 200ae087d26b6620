#include "camera/ffmpeg_version.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "camera/ffmpeg_path.hpp"
#include "platform/executable.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace velmora {
namespace {

// ffmpeg's first line is about 100 bytes; a program that is not ffmpeg
// may print anything.
constexpr std::size_t longestVersionLine = 200;

bool programThere(const std::string& path) {
  auto resolved = platform::resolveProgram(path);
  if (resolved.err) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::pathFromUtf8(resolved.value), ec);
}

struct VersionRead {
  std::string line;
  std::string error;
  bool cancelled = false;
};

Task<VersionRead> readVersion(const std::string& path, std::chrono::milliseconds limit) {
  const std::vector<std::string> args{"-version"};
  auto run = co_await platform::runCollected(path, args, limit);
  VersionRead read;
  read.cancelled = run.cancelled;
  std::string first = trimSpace(run.output.substr(0, run.output.find_first_of("\r\n")));
  if (run.timedOut) {
    read.error = "ffmpeg -version did not end within " + formatDuration(limit);
  } else if (run.err) {
    read.error = "ffmpeg -version failed: " + run.err.message();
  } else if (first.empty()) {
    read.error = "ffmpeg -version printed nothing";
  } else {
    read.line = first.substr(0, longestVersionLine);
  }
  co_return read;
}

}  // namespace

Task<FfmpegFacts> FfmpegVersions::facts() {
  FfmpegFacts facts;
  auto looked = lookup_();
  if (looked.err) {
    facts.error = looked.err.message();
    co_return facts;
  }
  facts.path = looked.value;
  facts.found = programThere(facts.path);
  if (!facts.found) co_return facts;
  {
    std::lock_guard lock(mu_);
    if (readPath_ == facts.path) {
      facts.version = version_;
      facts.error = versionError_;
      co_return facts;
    }
    if (reading_) co_return facts;
    reading_ = true;
  }
  VersionRead read = co_await readVersion(facts.path, limit_);
  std::lock_guard lock(mu_);
  reading_ = false;
  // A read cut short by the asker leaving is tried again by the next one.
  if (read.cancelled) co_return facts;
  readPath_ = facts.path;
  version_ = read.line;
  versionError_ = read.error;
  facts.version = read.line;
  facts.error = read.error;
  co_return facts;
}

FfmpegVersions& ffmpegVersions() {
  static FfmpegVersions versions(ffmpegPath);
  return versions;
}

}  // namespace velmora
