// How many threads the test process runs now: tests that prove a wait holds
// no thread compare it before and during the wait.
#pragma once

#include <cstddef>

namespace velmora::testing {

std::size_t threadCount();

}  // namespace velmora::testing
