#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "platform/interface_addresses.hpp"
#include "platform/local_address.hpp"

namespace velmora::platform {

std::vector<boost::asio::ip::address> interfaceAddresses() {
  namespace ip = boost::asio::ip;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<ip::address> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_netmask) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      const in_addr& a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
      ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &a, bytes.size());
      out.emplace_back(ip::address_v4(bytes));
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr;
      ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), a.s6_addr, bytes.size());
      out.emplace_back(ip::address_v6(bytes));
    }
  }
  freeifaddrs(list);
  return out;
}

std::string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace velmora::platform
