// Paths of the small stand-in programs built from tests/support/programs/*.cpp. They
// sit in helpers/ beside the test binaries, on Linux and under wine alike.
#pragma once

#include <filesystem>
#include <string>

#include "platform/executable.hpp"

namespace velmora::testing {

inline std::string helperProgram(const std::string& name) {
  auto self = platform::executablePath();
  std::filesystem::path dir =
      self.err ? std::filesystem::current_path() : std::filesystem::path(self.value).parent_path();
  return (dir / "helpers" / platform::executableName(name)).string();
}

}  // namespace velmora::testing
