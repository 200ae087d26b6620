#include "core/clock.hpp"

#include <cstdio>
#include <ctime>

#include "platform/local_time.hpp"

namespace velmora {
namespace {

struct LocalParts {
  std::tm tm{};
  long offset = 0;
};

LocalParts localParts(SystemTime t) {
  LocalParts p;
  platform::toLocalTime(static_cast<std::time_t>(unixSeconds(t)), p.tm, p.offset);
  return p;
}

}  // namespace

std::int64_t unixSeconds(SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string formatRfc3339(SystemTime t) {
  LocalParts p = localParts(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.tm.tm_year + 1900,
                p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
  std::string out = buf;
  if (p.offset == 0) return out + "Z";
  long off = p.offset < 0 ? -p.offset : p.offset;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", p.offset < 0 ? '-' : '+', off / 3600,
                off / 60 % 60);
  return out + buf;
}

std::string formatLogStamp(SystemTime t) {
  LocalParts p = localParts(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", p.tm.tm_year + 1900,
                p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
  return buf;
}

std::string formatMinuteStamp(SystemTime t) {
  LocalParts p = localParts(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min);
  return buf;
}

}  // namespace velmora
