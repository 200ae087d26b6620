// Sends the service's log to a temporary file while a test runs.
#pragma once

#include <cstdio>
#include <string>

#include "core/logger.hpp"

namespace velmora {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { setLogOutputs(file_, nullptr); }
  ~LogCapture() {
    setLogOutputs(stderr, nullptr);
    std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string all;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return all;
  }

  // The messages only, one per line, without the date and time.
  std::string messages() {
    std::string all = text(), out;
    std::size_t pos = 0;
    while (pos < all.size()) {
      std::size_t end = all.find('\n', pos);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(pos, end - pos);
      out += (line.size() >= 20 ? line.substr(20) : line) + "\n";
      pos = end + 1;
    }
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace velmora
