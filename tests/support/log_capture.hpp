// Sends the service's log to a temporary file while a test runs, so the
// test can read what was logged.
#pragma once

#include <cstdio>
#include <string>

#include "core/logger.hpp"

namespace velmora::testing {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { setLogOutputs(file_, nullptr); }
  ~LogCapture() {
    setLogOutputs(stderr, nullptr);
    if (file_) std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far, each entry with its date and time.
  std::string text() const {
    std::string all;
    flushLog();
    std::fflush(file_);
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return all;
  }

 private:
  std::FILE* file_;
};

// The messages of everything logged so far, one per line, without the date
// and time ("YYYY/MM/DD HH:MM:SS ") in front of each.
inline std::string logMessages(const LogCapture& log) {
  constexpr std::size_t stampWidth = 20;
  std::string all = log.text(), out;
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(pos, end - pos);
    out += (line.size() >= stampWidth ? line.substr(stampWidth) : line) + "\n";
    pos = end + 1;
  }
  return out;
}

}  // namespace velmora::testing
