// Setting environment variables in tests, on POSIX and Windows alike; child
// processes started afterwards inherit them.
#pragma once

#include <cstdlib>
#include <string>

namespace velmora::testing {

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace velmora::testing
