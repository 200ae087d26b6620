// The console on Windows. A console window stops every write while the user
// selects text in it, and a pipe nobody reads stops the writer too; Windows
// has no way to write either without waiting. So such a console gets one
// thread of its own that does the writing from a bounded buffer: offer()
// only adds to the buffer, and refuses what does not fit while the console
// is stuck.
#include "platform/console.hpp"

#include <windows.h>
#include <io.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/windows/handle.hpp"

namespace velmora::platform {
namespace {

constexpr std::size_t bufferBytes = 64 * 1024;

class ConsoleThread final : public ConsoleOutput {
 public:
  explicit ConsoleThread(std::FILE* stream) : shared_(std::make_shared<Shared>(stream)) {
    std::thread([shared = shared_] { write(*shared); }).detach();
  }

  // A thread stuck on the console ends once the console moves again.
  ~ConsoleThread() override {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
    shared_->wake.notify_one();
  }

  bool offer(std::string_view text) override {
    std::lock_guard lock(shared_->mu);
    std::string& pending = shared_->pending;
    if (!pending.empty() && pending.size() + text.size() > bufferBytes) return false;
    pending.append(text);
    shared_->wake.notify_one();
    return true;
  }

  bool flush() override {
    std::lock_guard lock(shared_->mu);
    return shared_->pending.empty() && !shared_->writing;
  }

 private:
  struct Shared {
    explicit Shared(std::FILE* s) : stream(s) {}
    std::FILE* stream;
    std::mutex mu;  // guards what follows
    std::condition_variable wake;
    std::string pending;
    bool writing = false;
    bool closed = false;
  };

  static void write(Shared& s) {
    FileConsoleOutput console(s.stream);
    std::unique_lock lock(s.mu);
    for (;;) {
      s.wake.wait(lock, [&] { return !s.pending.empty() || s.closed; });
      if (s.pending.empty()) return;
      std::string text = std::move(s.pending);
      s.pending.clear();
      s.writing = true;
      lock.unlock();
      console.offer(text);
      lock.lock();
      s.writing = false;
    }
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<ConsoleOutput> openConsoleOutput(std::FILE* stream) {
  std::fflush(stream);
  int fd = ::_fileno(stream);
  HANDLE handle = fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) == FILE_TYPE_DISK)
    return std::make_unique<FileConsoleOutput>(stream);
  try {
    return std::make_unique<ConsoleThread>(stream);
  } catch (const std::system_error&) {
    // No thread to be had: write as a plain file would be written.
    return std::make_unique<FileConsoleOutput>(stream);
  }
}

void switchOffConsoleSelection() {
  // The console's input buffer holds the window's edit modes; CONIN$ opens
  // it also when standard input is redirected, and fails without a console.
  Handle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr));
  DWORD mode = 0;
  if (!input.get() || !::GetConsoleMode(input.get(), &mode)) return;
  ::SetConsoleMode(input.get(), (mode | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE);
}

}  // namespace velmora::platform
