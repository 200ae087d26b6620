#include "platform/posix/controlling_terminal.hpp"

#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace velmora::platform {
namespace {

// The tty_nr field of a /proc/<pid>/stat line. The command name (field 2)
// sits in parentheses and may itself hold blanks and parentheses, so the
// fields are counted from the last ")": state, ppid, pgrp, session, tty_nr.
std::optional<long long> controllingTerminalField(const std::string& statLine) {
  std::size_t close = statLine.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(statLine.substr(close + 1));
  std::string state;
  long long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> ttyNr)) return std::nullopt;
  return ttyNr;
}

// tty_nr packs the device number as the kernel's old encoding does: minor
// bits 0-7 and 20-31, major bits 8-19.
bool sameDevice(long long ttyNr, dev_t device) {
  auto value = static_cast<unsigned long long>(ttyNr);
  unsigned ttyMajor = static_cast<unsigned>((value >> 8) & 0xFFF);
  unsigned ttyMinor = static_cast<unsigned>((value & 0xFF) | ((value >> 12) & 0xFFF00));
  return ttyMajor == major(device) && ttyMinor == minor(device);
}

bool isProcessFolder(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool isControllingTerminal(dev_t device, const std::filesystem::path& procDir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(procDir, ec);; it.increment(ec)) {
    if (ec) return true;  // can't tell: the safe answer
    if (it == std::filesystem::directory_iterator()) break;
    const auto& entry = *it;
    if (!isProcessFolder(entry)) continue;
    // A process may end while we look; its folder then reads as empty.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto ttyNr = controllingTerminalField(line);
    if (ttyNr && *ttyNr != 0 && sameDevice(*ttyNr, device)) return true;
  }
  return false;
}

}  // namespace velmora::platform
