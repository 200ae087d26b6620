#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::platform {
namespace {

Error fileError(const char* op, const std::string& path, int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return Error(std::string(op) + " " + path + ": " + reason);
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

FileContents readWholeFile(const std::string& path) {
  FileContents result;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    result.notFound = errno == ENOENT;
    result.err = fileError("open", path, errno);
    return result;
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result.err = fileError("read", path, errno);
      result.data.clear();
      return result;
    }
    result.data.append(buffer, static_cast<std::size_t>(n));
  }
  return result;
}

Error writeOwnerOnlyFile(const std::string& path, std::string_view data) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fileError("open", path, errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // The key must survive a power cut right after the user was told to back it up.
  if (::fsync(fd.get()) != 0) return fileError("sync", path, errno);
  if (::close(fd.release()) != 0) return fileError("close", path, errno);
  return {};
}

}  // namespace velmora::platform
