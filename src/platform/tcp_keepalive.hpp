// TCP keep-alive on accepted connections. After `idle` without traffic the
// system probes the peer, `interval` apart, and drops the connection after
// `count` unanswered probes. A client that is still there answers them, so
// this never ends a live connection, however long it stays quiet; it ends
// the ones whose client vanished without a word (a phone that dropped off
// the Wi-Fi), which would otherwise stay open for good.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace velmora::platform {

struct KeepAliveProbes {
  std::chrono::seconds idle;
  std::chrono::seconds interval;
  int count;
};

// Best effort: a connection where the system refuses some of this works on
// without it.
void enableTcpKeepAlive(boost::asio::ip::tcp::socket& socket, const KeepAliveProbes& probes);

}  // namespace velmora::platform
