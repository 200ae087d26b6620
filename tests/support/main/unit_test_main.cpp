// The main of the unit test programs. A floor's program holds the tests of
// every folder under tests/unit/FLOOR; with VELMORA_TEST_FOLDER set (e.g.
// "camera/stream", as ctest's unit.camera.stream sets it) it runs only the
// tests written in that folder, so ctest runs a floor's folders side by
// side. A folder without tests is an error, not an empty pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Whether `file` (a test's source path) lies directly in unit/<folder>/.
bool inFolder(const std::string& file, const std::string& folder) {
  std::string generic = file;
  for (char& c : generic) {
    if (c == '\\') c = '/';
  }
  std::string marker = "/unit/" + folder + "/";
  std::size_t at = generic.rfind(marker);
  return at != std::string::npos && generic.find('/', at + marker.size()) == std::string::npos;
}

// The filter that selects exactly the tests of `folder`; empty when there
// are none.
std::string folderFilter(const std::string& folder) {
  std::string filter;
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (!inFolder(test.file(), folder)) continue;
      if (!filter.empty()) filter += ':';
      filter += std::string(test.test_suite_name()) + "." + test.name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* folder = std::getenv("VELMORA_TEST_FOLDER"); folder && *folder) {
    std::string filter = folderFilter(folder);
    if (filter.empty()) {
      std::fprintf(stderr, "no tests in unit/%s\n", folder);
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
