// Setting environment variables in tests, on POSIX and Windows alike; child
// processes started afterwards inherit them.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::testing {

// Sets `name` to `value`, or removes it when there is no value. (Windows
// keeps no empty variables: an empty value removes it there too.)
inline void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setEnv(name_, value);
  }
  ~ScopedEnv() { setEnv(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
