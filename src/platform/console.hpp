// The console the service writes its log to (standard output or standard
// error), written without ever waiting for it: a console may stop taking
// output at any time (a pipe nobody reads, a full terminal, a Windows console
// window in selection mode), and the service must go on regardless.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::platform {

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;

  // Takes `text` without waiting for the console. True when all of it was
  // written or is kept to be written whole as soon as the console takes
  // output again; false when the console takes nothing just now (or fails),
  // and then none of `text` will be shown.
  virtual bool offer(std::string_view text) = 0;

  // Writes on what was taken but is not shown yet, without waiting; true
  // when nothing is left over.
  virtual bool flush() = 0;
};

// The console behind `stream`, which stays open and the caller's. Console
// output of one process goes through one ConsoleOutput at a time, from one
// thread at a time.
std::unique_ptr<ConsoleOutput> openConsoleOutput(std::FILE* stream);

// A console that is a plain file (output redirected to a file): writes go
// through the C stream and wait for the disk, which keeps up.
class FileConsoleOutput final : public ConsoleOutput {
 public:
  explicit FileConsoleOutput(std::FILE* stream) : stream_(stream) {}
  bool offer(std::string_view text) override;
  bool flush() override { return true; }

 private:
  std::FILE* stream_;
};

// Windows: switches off quick-edit selection in this process's console
// window, if it has one, so a click in the window does not pause every
// program writing to it. Elsewhere nothing to do.
void switchOffConsoleSelection();

}  // namespace velmora::platform
