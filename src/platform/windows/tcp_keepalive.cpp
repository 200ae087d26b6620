#include "platform/tcp_keepalive.hpp"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

namespace velmora::platform {

void enableTcpKeepAlive(boost::asio::ip::tcp::socket& socket, const KeepAliveProbes& probes) {
  SOCKET s = socket.native_handle();
  BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  // Idle time and interval in one call, understood by every Windows since
  // 2000; the probe count is the system's (10) unless TCP_KEEPCNT is known.
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(probes.idle.count() * 1000);
  values.keepaliveinterval = static_cast<ULONG>(probes.interval.count() * 1000);
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
#ifdef TCP_KEEPCNT
  DWORD count = static_cast<DWORD>(probes.count);
  ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&count), sizeof count);
#endif
}

}  // namespace velmora::platform
