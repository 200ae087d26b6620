#include "platform/local_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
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

void addOnce(std::vector<std::string>& list, std::string address) {
  if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

}  // namespace

std::vector<std::string> lanAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<std::string> v4, v6;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_netmask) continue;
    if (it->ifa_addr->sa_family != AF_INET && it->ifa_addr->sa_family != AF_INET6) continue;
    in_addr four;
    if (ipv4Form(it->ifa_addr, four)) {
      if ((ntohl(four.s_addr) >> 24) == 127) continue;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &four, text, sizeof text);
      addOnce(v4, text);
      continue;
    }
    const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&six) || IN6_IS_ADDR_LINKLOCAL(&six) || IN6_IS_ADDR_UNSPECIFIED(&six))
      continue;
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &six, text, sizeof text);
    addOnce(v6, "[" + std::string(text) + "]");
  }
  freeifaddrs(list);
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace velmora::platform
