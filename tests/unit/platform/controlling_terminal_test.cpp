// Finding a terminal among the controlling terminals of a process table.
#ifndef _WIN32
#include "platform/posix/controlling_terminal.hpp"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "support/temp_dir.hpp"

namespace velmora::platform {
namespace {

using velmora::testing::TempDir;

// The tty_nr value the kernel writes for a device.
std::string ttyNr(unsigned devMajor, unsigned devMinor) {
  return std::to_string((devMinor & 0xFF) | (devMajor << 8) | ((devMinor & ~0xFFu) << 12));
}

std::string statLine(const std::string& command, const std::string& ttyNrField) {
  return "4242 (" + command + ") S 1 4242 4242 " + ttyNrField + " 4242 4194560 0 0 0 0\n";
}

TEST(ControllingTerminal, FoundByDeviceNumberInTheProcessTable) {
  TempDir proc;
  auto process = [&](const std::string& folder, const std::string& stat) {
    std::filesystem::create_directories(proc.path() / folder);
    if (!stat.empty()) proc.write(folder + "/stat", stat);
  };
  process("1", statLine("init", "0"));
  // A command name may hold blanks and parentheses, even what looks like
  // the fields that follow it.
  process("100", statLine("a) S 1 1 1 " + ttyNr(136, 7) + " (b", ttyNr(136, 5)));
  process("200", statLine("sh", ttyNr(136, 300)));
  process("self", statLine("self", ttyNr(4, 1)));  // not a process folder
  process("300", "");                              // a process that just ended

  EXPECT_TRUE(isControllingTerminal(makedev(136, 5), proc.path()));
  EXPECT_TRUE(isControllingTerminal(makedev(136, 300), proc.path()));
  EXPECT_FALSE(isControllingTerminal(makedev(136, 7), proc.path()));
  EXPECT_FALSE(isControllingTerminal(makedev(136, 44), proc.path()));
  EXPECT_FALSE(isControllingTerminal(makedev(4, 1), proc.path()));
  EXPECT_FALSE(isControllingTerminal(makedev(188, 0), proc.path()));
}

TEST(ControllingTerminal, AnUnreadableProcessTableCountsAsInUse) {
  TempDir dir;
  EXPECT_TRUE(isControllingTerminal(makedev(188, 0), dir.path() / "missing"));
}

}  // namespace
}  // namespace velmora::platform
#endif
