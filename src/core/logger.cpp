#include "core/logger.hpp"

#include <cstdlib>
#include <mutex>

#include "core/log_queue.hpp"
#include "platform/append_file.hpp"

namespace velmora {
namespace {

struct Logger {
  std::mutex mu;  // guards the choice of outputs
  std::FILE* console = stderr;
  std::FILE* file = nullptr;
  bool fileOnly = false;
  LogQueue queue{LogOutputs{platform::openConsoleOutput(stderr), nullptr}};

  // Caller holds mu.
  void useOutputs() {
    queue.setOutputs(
        {fileOnly || !console ? nullptr : platform::openConsoleOutput(console), file});
  }
};

// Never destroyed: any thread may log until the process ends. What is
// still queued when the program returns from main is written out first.
Logger& logger() {
  static Logger* created = [] {
    auto* l = new Logger;
    std::atexit([] { flushLog(); });
    return l;
  }();
  return *created;
}

}  // namespace

void logLine(std::string_view message) {
  logger().queue.push(formatLogEntry(std::chrono::system_clock::now(), message));
}

bool openLogFile(const std::string& fileName, std::string* error) {
  std::FILE* f = platform::openAppendFile(fileName, error);
  if (!f) return false;
  setLogOutputs(stdout, f);
  return true;
}

void logToFileOnly() {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.fileOnly = true;
  l.useOutputs();
}

bool flushLog(std::chrono::milliseconds limit) { return logger().queue.flush(limit); }

void setLogOutputs(std::FILE* console, std::FILE* file) {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.console = console;
  l.file = file;
  l.useOutputs();
}

}  // namespace velmora
