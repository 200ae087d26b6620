#include "platform/local_address.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket headers first.
#include <iphlpapi.h>

#include <cstring>
#include <vector>

namespace velmora::platform {

std::string getLocalIp() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return "unable to determine";
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      in_addr v4{};
      if (sa->sa_family == AF_INET) {
        v4 = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
      } else if (sa->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(v6.s6_addr, mapped, 12) != 0) continue;
        std::memcpy(&v4, v6.s6_addr + 12, 4);
      } else {
        continue;
      }
      if ((ntohl(v4.s_addr) >> 24) == 127) continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &v4, text, sizeof text);
      return text;
    }
  }
  return "unable to determine";
}

}  // namespace velmora::platform
