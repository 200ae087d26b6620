#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/stream/stream_end.hpp"

namespace velmora {
namespace {

TEST(BoundedOutput, KeepsOnlyTheFirst8192BytesAndAlwaysReportsTheWholeWrite) {
  struct Case {
    const char* name;
    std::vector<std::size_t> writes;
    std::size_t kept;
  };
  const Case cases[] = {
      {"small writes stay whole", {10, 20}, 30},
      {"exactly the limit", {8192}, 8192},
      {"one write over the limit is cut", {9000}, 8192},
      {"the write that crosses the limit is cut", {8000, 500}, 8192},
      {"writes after the limit are dropped", {8192, 1, 100}, 8192},
  };
  for (const Case& c : cases) {
    boundedOutput out;
    std::string all;
    char next = 'a';
    for (std::size_t size : c.writes) {
      std::string chunk(size, next++);
      EXPECT_EQ(out.write(chunk), size) << c.name;
      all += chunk;
    }
    EXPECT_EQ(out.text(), all.substr(0, c.kept)) << c.name;
  }
}

}  // namespace
}  // namespace velmora
