// What a technician needs to know of ffmpeg: the path a camera request
// would run now, whether a program is there, and the first line of its
// "-version" output. The version is read once per path: the first time it
// is asked for, and again whenever the lookup gives another path; never
// once per question.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "base/error.hpp"
#include "platform/task.hpp"

namespace velmora {

struct FfmpegFacts {
  std::string path;     // the looked-up path; "" when the lookup found none
  bool found = false;   // a file is there to run
  std::string version;  // the first line of "ffmpeg -version"; "" when not (yet) read
  std::string error;    // why there is no path or no version; "" otherwise
};

class FfmpegVersions {
 public:
  using Lookup = std::function<Result<std::string>()>;

  // How long "ffmpeg -version" may take before it is killed.
  static constexpr std::chrono::seconds readLimit{5};

  explicit FfmpegVersions(Lookup lookup, std::chrono::milliseconds limit = readLimit)
      : lookup_(std::move(lookup)), limit_(limit) {}

  // Looks the path up and gives the facts, reading the version when this
  // path's has not been read: that run is awaited here, bounded by the
  // limit, one at a time (a question that comes meanwhile gets no version).
  // The run is not one of the camera processes and does not count against
  // their limit.
  Task<FfmpegFacts> facts();

 private:
  Lookup lookup_;
  std::chrono::milliseconds limit_;
  std::mutex mu_;
  bool reading_ = false;
  std::string readPath_;  // the path whose version was read last
  std::string version_;
  std::string versionError_;
};

// The service's, with the lookup camera requests use.
FfmpegVersions& ffmpegVersions();

}  // namespace velmora
