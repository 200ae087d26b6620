#include "support/temp_dir.hpp"

#include <fstream>
#include <random>

namespace velmora::testing {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("velmora-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& contents) const {
  auto p = path_ / name;
  std::ofstream(p, std::ios::binary) << contents;
  return p;
}

}  // namespace velmora::testing
