#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {
namespace {

Error fileError(const char* op, const std::string& path, int code) {
  return Error(std::string(op) + " " + path + ": " + systemErrorText(code));
}

// Creates or truncates `path` with `mode`, writes `data` and, with `sync`,
// waits until it is on disk.
Error writeWholeFile(const std::string& path, std::string_view data, unsigned mode, bool sync) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return fileError("open", path, errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (sync && ::fsync(fd.get()) != 0) return fileError("sync", path, errno);
  if (::close(fd.release()) != 0) return fileError("close", path, errno);
  return {};
}

}  // namespace

FileContents readWholeFile(const std::string& path) {
  FileContents result;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
  // The key must survive a power cut right after the user was told to back it up.
  return writeWholeFile(path, data, 0600, true);
}

Error writeFileWithMode(const std::string& path, std::string_view data, unsigned mode) {
  return writeWholeFile(path, data, mode, false);
}

}  // namespace velmora::platform
