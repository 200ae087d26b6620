#include "platform/executable.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 0111) != 0 && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string executableName(const std::string& baseName) { return baseName; }

bool hasDirectory(const std::string& name) { return name.find('/') != std::string::npos; }

Result<std::string> executablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {{}, Error("readlink /proc/self/exe: " + systemErrorText(errno))};
    if (static_cast<std::size_t>(n) < buffer.size()) return {std::string(buffer.data(), n), {}};
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> lookPath(const std::string& name) {
  if (hasDirectory(name)) {
    if (isExecutableFile(name)) return {name, {}};
    return {{}, Error("exec: \"" + name + "\": not an executable file")};
  }
  const std::string pathEnv = environmentVariable("PATH");
  std::string_view rest = pathEnv;
  while (!name.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Relative entries would search the working directory: skip them.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return {candidate, {}};
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {{}, Error("exec: \"" + name + "\": executable file not found in $PATH")};
}

}  // namespace velmora::platform
