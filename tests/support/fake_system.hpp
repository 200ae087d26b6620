// A system whose port listing and device descriptions a test sets, for
// catalogues that scan without touching the machine.
#pragma once

#include <string>
#include <vector>

#include "serial/port_catalog.hpp"

namespace velmora {

struct fakeSystem {
  Result<std::vector<std::string>> listing;
  Result<descriptionTable> descriptions;
  std::string osName = "windows";
  int descriptionCalls = 0;

  scanSources sources() {
    return {osName, [this] { return listing; },
            [this] {
              ++descriptionCalls;
              return descriptions;
            }};
  }
};

}  // namespace velmora
