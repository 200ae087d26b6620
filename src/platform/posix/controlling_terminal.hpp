// Whether a terminal is in use as some session's controlling terminal (the
// terminal of a logged-in shell, a getty, a terminal window). Such a device
// is a person's terminal, not a scale's line: reading it would take what
// they type, and changing its settings would break their session.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace velmora::platform {

// True when any process visible in `procDir` has the character device
// `device` as its controlling terminal (the tty_nr field of its stat file),
// and also when the process table can't be read at all.
bool isControllingTerminal(dev_t device, const std::filesystem::path& procDir = "/proc");

}  // namespace velmora::platform
