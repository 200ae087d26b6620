#include "platform/tcp_keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velmora::platform {

void enableTcpKeepAlive(boost::asio::ip::tcp::socket& socket, const KeepAliveProbes& probes) {
  int fd = socket.native_handle();
  int on = 1;
  int idle = static_cast<int>(probes.idle.count());
  int interval = static_cast<int>(probes.interval.count());
  int count = probes.count;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace velmora::platform
