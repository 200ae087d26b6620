// Sends log entries to a temporary file for the life of the object, so a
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

  std::string text() const {
    std::string out;
    std::fflush(file_);
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace velmora::testing
