// The server's hooks: the call once it listens, and a stop that ends every
// connection, a running request included, before serveHttp returns.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>

#include "core/server.hpp"
#include "platform/await_tuple.hpp"
#include "platform/timer.hpp"

using namespace velmora;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A port that nothing listens on just now.
unsigned short freePort() {
  asio::io_context ioc;
  tcp::acceptor probe(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

tcp::endpoint local(unsigned short port) { return {asio::ip::address_v4::loopback(), port}; }

// Everything the server sends until it closes the connection.
std::string readToEnd(tcp::socket& socket) {
  std::string out;
  char buffer[4096];
  boost::system::error_code ec;
  for (;;) {
    std::size_t n = socket.read_some(asio::buffer(buffer), ec);
    if (ec) return out;
    out.append(buffer, n);
  }
}

}  // namespace

TEST(ServeHooks, StopEndsIdleAndBusyConnections) {
  unsigned short port = freePort();
  std::promise<void> handlerStarted;
  std::atomic<bool> handlerCancelled = false;
  Router router;
  // Waits for what never comes, until the request is cancelled.
  router.handle("/wait", [&](ResponseWriter&, const Request&) -> Task<void> {
    handlerStarted.set_value();
    asio::steady_timer never(co_await asio::this_coro::executor, 30s);
    co_await never.async_wait(platform::awaitTuple);
    handlerCancelled = co_await platform::cancelRequested();
  });
  CancelToken stop;
  std::promise<void> listening;
  auto served = std::async(std::launch::async, [&] {
    return serveHttp(port, router, {.listening = [&] { listening.set_value(); }, .stop = &stop});
  });
  // Whatever fails below, the server stops, so that `served` can end.
  struct StopAtEnd {
    CancelToken& stop;
    ~StopAtEnd() { stop.cancel(); }
  } stopAtEnd{stop};
  ASSERT_EQ(listening.get_future().wait_for(10s), std::future_status::ready);

  asio::io_context ioc;
  tcp::socket idle(ioc), busy(ioc);
  idle.connect(local(port));
  busy.connect(local(port));
  asio::write(busy, asio::buffer(std::string_view("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n")));
  ASSERT_EQ(handlerStarted.get_future().wait_for(10s), std::future_status::ready);

  stop.cancel();
  ASSERT_EQ(served.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(served.get());
  EXPECT_TRUE(handlerCancelled);
  EXPECT_EQ(readToEnd(idle), "");
  readToEnd(busy);  // returns: the server closed it
  tcp::socket late(ioc);
  boost::system::error_code ec;
  late.connect(local(port), ec);
  EXPECT_TRUE(ec) << "still accepting after the stop";
}

TEST(ServeHooks, NoListeningCallWhenThePortIsTaken) {
  asio::io_context ioc;
  tcp::acceptor taken(ioc, tcp::endpoint(asio::ip::address_v4::any(), 0), false);
  unsigned short port = taken.local_endpoint().port();
  bool called = false;
  Router router;
  Error err = serveHttp(port, router, {.listening = [&] { called = true; }});
  EXPECT_TRUE(err);
  EXPECT_FALSE(called);
}
