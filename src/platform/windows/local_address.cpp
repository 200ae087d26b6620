#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket headers first.
#include <iphlpapi.h>

#include <cstring>

#include "platform/interface_addresses.hpp"
#include "platform/local_address.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

std::vector<boost::asio::ip::address> interfaceAddresses() {
  namespace ip = boost::asio::ip;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return {};
  std::vector<ip::address> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      if (sa->sa_family == AF_INET) {
        const in_addr& v4 = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
        ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &v4, bytes.size());
        out.emplace_back(ip::address_v4(bytes));
      } else if (sa->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), v6.s6_addr, bytes.size());
        out.emplace_back(ip::address_v6(bytes));
      }
    }
  }
  return out;
}

std::string computerName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return toUtf8(std::wstring_view(name, size));
}

}  // namespace velmora::platform
