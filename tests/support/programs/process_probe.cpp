// A small program that child-process tests start: what it does is chosen
// by its first argument, so the same checks run on Linux and under wine.
//   args            prints each further argument on its own line (stdout)
//   streams N       writes N bytes to stdout and N bytes to stderr
//   exit N          exits with status N after writing "bye" to stderr
//   sleep           sleeps for an hour (to be killed)
//   pid             prints its process id on a line, then sleeps for an hour
//   wrapper         (Windows) starts this program in pid mode on the same
//                   standard streams and waits for it, as a wrapper script
//                   around the real program would
//   stdin           reports how many bytes standard input gave
//   fds             lists descriptors above 2 that are open (POSIX only)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void sleepAnHour() { std::this_thread::sleep_for(std::chrono::hours(1)); }

long processId() {
#ifdef _WIN32
  return static_cast<long>(::GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

#ifdef _WIN32
// Runs this program again with `mode` on the same standard streams and
// returns its exit status.
int runSelf(const wchar_t* mode) {
  wchar_t self[MAX_PATH];
  if (!::GetModuleFileNameW(nullptr, self, MAX_PATH)) return 3;
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + mode;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
    return 3;
  ::CloseHandle(info.hThread);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 3;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (mode == "streams" && argc > 2) {
    long n = std::atol(argv[2]);
    std::string chunk(4096, 'o');
    for (long done = 0; done < n; done += static_cast<long>(chunk.size())) {
      std::size_t len = static_cast<std::size_t>(std::min<long>(n - done, chunk.size()));
      std::fwrite(chunk.data(), 1, len, stdout);
      std::fwrite(std::string(len, 'e').data(), 1, len, stderr);
    }
    return 0;
  }
  if (mode == "exit" && argc > 2) {
    std::fputs("bye", stderr);
    return std::atoi(argv[2]);
  }
  if (mode == "sleep") {
    sleepAnHour();
    return 0;
  }
  if (mode == "pid") {
    std::printf("%ld\n", processId());
    std::fflush(stdout);
    sleepAnHour();
    return 0;
  }
#ifdef _WIN32
  if (mode == "wrapper") return runSelf(L"pid");
#endif
  if (mode == "stdin") {
    char buffer[256];
    std::size_t total = 0, n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) total += n;
    std::printf("%zu\n", total);
    return 0;
  }
#ifndef _WIN32
  if (mode == "fds") {
    for (int fd = 3; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) != -1) std::printf("%d\n", fd);
    return 0;
  }
#endif
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
