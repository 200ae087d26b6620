#include "platform/local_address.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket headers first.
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

#include "platform/windows/wide_text.hpp"

namespace velmora::platform {
namespace {

void addOnce(std::vector<std::string>& list, std::string address) {
  if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

bool isV4Mapped(const in6_addr& a) {
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a.s6_addr, mapped, 12) == 0;
}

bool isLinkLocal(const in6_addr& a) {
  return a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80;
}

bool isLoopbackOrUnspecified(const in6_addr& a) {
  static const unsigned char zeros[15] = {};
  return std::memcmp(a.s6_addr, zeros, 15) == 0 && a.s6_addr[15] <= 1;
}

}  // namespace

std::vector<std::string> lanAddresses() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return {};
  std::vector<std::string> v4, v6;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      in_addr four{};
      if (sa->sa_family == AF_INET) {
        four = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
      } else if (sa->sa_family == AF_INET6) {
        const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (!isV4Mapped(six)) {
          if (isLinkLocal(six) || isLoopbackOrUnspecified(six)) continue;
          char text[INET6_ADDRSTRLEN] = {};
          inet_ntop(AF_INET6, &six, text, sizeof text);
          addOnce(v6, "[" + std::string(text) + "]");
          continue;
        }
        std::memcpy(&four, six.s6_addr + 12, 4);
      } else {
        continue;
      }
      if ((ntohl(four.s_addr) >> 24) == 127) continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &four, text, sizeof text);
      addOnce(v4, text);
    }
  }
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::string computerName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return toUtf8(std::wstring_view(name, size));
}

}  // namespace velmora::platform
