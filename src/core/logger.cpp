#include "core/logger.hpp"

#include <chrono>
#include <mutex>

#include "core/clock.hpp"
#include "platform/append_file.hpp"

namespace velmora {
namespace {

struct LoggerState {
  std::mutex mu;
  std::FILE* console = stderr;
  std::FILE* file = nullptr;
  bool fileOnly = false;
};

LoggerState& state() {
  static LoggerState s;
  return s;
}

bool writeWhole(std::FILE* f, const std::string& entry) {
  return std::fwrite(entry.data(), 1, entry.size(), f) == entry.size() && std::fflush(f) == 0;
}

}  // namespace

void logLine(std::string_view message) {
  std::string entry = formatLogStamp(std::chrono::system_clock::now());
  entry += ' ';
  entry += message;
  if (entry.back() != '\n') entry += '\n';
  LoggerState& s = state();
  std::lock_guard lock(s.mu);
  if (!s.fileOnly && !writeWhole(s.console, entry)) {
    std::clearerr(s.console);
    return;
  }
  if (s.file && !writeWhole(s.file, entry)) std::clearerr(s.file);
}

bool openLogFile(const std::string& fileName, std::string* error) {
  std::FILE* f = platform::openAppendFile(fileName, error);
  if (!f) return false;
  setLogOutputs(stdout, f);
  return true;
}

void logToFileOnly() {
  LoggerState& s = state();
  std::lock_guard lock(s.mu);
  s.fileOnly = true;
}

void setLogOutputs(std::FILE* console, std::FILE* file) {
  LoggerState& s = state();
  std::lock_guard lock(s.mu);
  s.console = console;
  s.file = file;
}

}  // namespace velmora
