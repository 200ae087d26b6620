#include "platform/local_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace velmora::platform {
namespace {

// The IPv4 form of an address (plain or IPv4-mapped IPv6), if it has one.
bool ipv4Form(const sockaddr* sa, in_addr& out) {
  if (sa->sa_family == AF_INET) {
    out = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      std::memcpy(&out, a.s6_addr + 12, 4);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string getLocalIp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "unable to determine";
  std::string result = "unable to determine";
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_netmask) continue;
    if (it->ifa_addr->sa_family != AF_INET && it->ifa_addr->sa_family != AF_INET6) continue;
    in_addr v4;
    if (!ipv4Form(it->ifa_addr, v4)) continue;
    if ((ntohl(v4.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &v4, text, sizeof text);
    result = text;
    break;
  }
  freeifaddrs(list);
  return result;
}

}  // namespace velmora::platform
