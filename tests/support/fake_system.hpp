// A system whose port listing and device descriptions a test sets, for
// catalogues that scan without touching the machine.
#pragma once

#include <string>
#include <vector>

#include "serial/port_catalog.hpp"

namespace velmora {

struct FakeSystem {
  Result<std::vector<std::string>> listing;
  Result<DescriptionTable> descriptions;
  std::string osName = "windows";
  int descriptionCalls = 0;

  ScanSources sources() {
    return {osName, [this] { return listing; }, [this] { return describe(); }};
  }

  Task<Result<DescriptionTable>> describe() {
    ++descriptionCalls;
    co_return descriptions;
  }
};

}  // namespace velmora
