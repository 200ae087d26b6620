// The first 8192 bytes of ffmpeg's error output during a stream. ffmpeg may
// keep printing for hours; everything past the limit is dropped, and a write
// always reports success so the reader never stops draining the pipe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

class boundedOutput {
 public:
  static constexpr std::size_t limit = 8192;

  // Keeps as much of `data` as fits under the limit; returns data.size().
  std::size_t write(std::string_view data);

  const std::string& text() const { return kept_; }
  // Whether bytes were dropped: the kept text may end in the middle of a
  // message.
  bool cut() const { return cut_; }

 private:
  std::string kept_;
  bool cut_ = false;
};

}  // namespace velmora
