// A small program that child-process tests start: what it does is chosen
// by its first argument, so the same checks run on Linux and under wine.
//   args            prints each further argument on its own line (stdout)
//   streams N       writes N bytes to stdout and N bytes to stderr
//   exit N          exits with status N after writing "bye" to stderr
//   sleep           sleeps for an hour (to be killed)
//   stdin           reports how many bytes standard input gave
//   fds             lists descriptors above 2 that are open (POSIX only)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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
    std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
  }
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
