#include "core/server.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "core/connection.hpp"
#include "core/server_stats.hpp"
#include "core/unfinished_request_budget.hpp"
#include "platform/await_tuple.hpp"
#include "platform/descriptor_limit.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// How long the accept loop pauses after a failure such as running out of
// descriptors: the pending connections wait in the backlog meanwhile,
// instead of the loop retrying at once and taking a whole core.
constexpr std::chrono::milliseconds acceptPause{50};

// Failures that concern only the connection being accepted.
bool connectionOnlyFailure(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset;
}

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, const Router& router, UnfinishedRequestBudget& budget)
      : ioc_(ioc),
        acceptor_(asio::make_strand(ioc)),
        pause_(acceptor_.get_executor()),
        router_(router),
        budget_(budget) {}

  Error listen(unsigned short port) {
    boost::system::error_code ec;
    if (!openOn(tcp::endpoint(asio::ip::address_v6::any(), port), true, ec) &&
        ec != asio::error::address_in_use) {
      // No IPv6 on this machine: IPv4 only.
      openOn(tcp::endpoint(asio::ip::address_v4::any(), port), false, ec);
    }
    if (ec)
      return Error("listen tcp :" + std::to_string(port) + ": bind: " + asErrorText(ec.message()));
    serverStats().setListening(listeningAddresses());
    return Error();
  }

  void start() {
    asio::co_spawn(acceptor_.get_executor(), acceptLoop(),
                   [self = shared_from_this()](std::exception_ptr) {});
  }

  // Stops accepting and ends every open connection.
  void stop() {
    asio::dispatch(acceptor_.get_executor(), [self = shared_from_this()] {
      self->stopped_ = true;
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      self->pause_.cancel();
      for (const auto& c : self->connections_) {
        if (auto connection = c.lock()) connection->stop();
      }
      self->connections_.clear();
    });
  }

 private:
  Task<void> acceptLoop() {
    while (!stopped_) {
      bool pause = false;
      try {
        tcp::endpoint peer;
        auto [ec, socket] =
            co_await acceptor_.async_accept(asio::make_strand(ioc_), peer, platform::awaitTuple);
        if (stopped_) break;
        if (ec) {
          pause = !connectionOnlyFailure(ec);
        } else {
          std::erase_if(connections_, [](const auto& c) { return c.expired(); });
          serve(std::move(socket), peer);
          acceptWaiting();
        }
      } catch (...) {
        // No memory for the connection: it is closed, and the loop goes on.
        pause = true;
      }
      if (pause && !stopped_) {
        pause_.expires_after(acceptPause);
        co_await pause_.async_wait(platform::awaitTuple);
      }
    }
  }

  void serve(tcp::socket socket, const tcp::endpoint& peer) {
    connections_.emplace_back();
    connections_.back() = startConnection(std::move(socket), peer, router_, budget_);
  }

  // Takes every connection already waiting in the backlog. The accept loop
  // gets one turn per pass through the io_context's queue, and while many
  // connections send, a pass holds one read of each: taken one per pass, a
  // new client would wait a whole pass for every client ahead of it.
  void acceptWaiting() {
    if (!takesWaiting_) return;
    for (;;) {
      tcp::endpoint peer;
      boost::system::error_code ec;
      tcp::socket socket(asio::make_strand(ioc_));
      acceptor_.accept(socket, peer, ec);
      if (ec) return;  // none waits, or a failure the next accept meets again
      serve(std::move(socket), peer);
    }
  }

  // The open acceptor's address; an IPv6 socket that also takes IPv4
  // connections gives both.
  std::vector<std::string> listeningAddresses() {
    boost::system::error_code ec;
    tcp::endpoint local = acceptor_.local_endpoint(ec);
    if (ec) return {};
    std::string port = ":" + std::to_string(local.port());
    if (local.address().is_v4()) return {local.address().to_string() + port};
    asio::ip::v6_only v6Only;
    acceptor_.get_option(v6Only, ec);
    std::vector<std::string> addresses{"[" + local.address().to_string() + "]" + port};
    if (!ec && !v6Only.value()) addresses.push_back("0.0.0.0" + port);
    return addresses;
  }

  bool openOn(const tcp::endpoint& ep, bool dualStack, boost::system::error_code& ec) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    ec = {};
    acceptor_.open(ep.protocol(), ec);
    if (ec) return false;
    if (dualStack) acceptor_.set_option(asio::ip::v6_only(false), ignored);
#ifdef _WIN32
    // Without this a second program could bind the same port on Windows.
    using ExclusiveAddressUse =
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor_.set_option(ExclusiveAddressUse(true), ignored);
#else
    acceptor_.set_option(asio::socket_base::reuse_address(true), ignored);
#endif
    acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      acceptor_.close(ignored);
      return false;
    }
    // A plain accept then answers at once when no connection waits.
    boost::system::error_code blocking;
    acceptor_.non_blocking(true, blocking);
    takesWaiting_ = !blocking;
    return true;
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;  // on a strand of its own, with what follows
  asio::steady_timer pause_;
  const Router& router_;
  UnfinishedRequestBudget& budget_;
  bool stopped_ = false;
  // The acceptor does not block, so acceptWaiting() may run.
  bool takesWaiting_ = false;
  // The open connections, for stop().
  std::vector<std::weak_ptr<ClientConnection>> connections_;
};

// One thread of the pool. A failure that escapes a completion (which only
// memory running out can cause) ends that piece of work, not the thread.
void runIo(asio::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (...) {
    }
  }
}

// One piece of the hooks' background work, cancelled through `stop` and
// with its cancellation seen as error values; what it throws ends it
// quietly.
void startBackground(const asio::strand<asio::io_context::executor_type>& strand,
                     const std::function<Task<void>()>& work, asio::cancellation_signal& stop) {
  auto run = [](Task<void> task) -> Task<void> {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await std::move(task);
  };
  asio::co_spawn(strand, run(work()),
                 asio::bind_cancellation_slot(stop.slot(), [](std::exception_ptr) {}));
}

// About one thread per core: handlers never block them, so more would only
// take turns.
unsigned serverThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 2u, 16u); }

}  // namespace

Error serveHttp(unsigned short port, const Router& router, const ServeHooks& hooks) {
  platform::raiseDescriptorLimit();
  // Outlives the io_context, whose end destroys what connections are left.
  UnfinishedRequestBudget budget;
  asio::io_context ioc(static_cast<int>(serverThreadCount()));
  auto listener = std::make_shared<Listener>(ioc, router, budget);
  if (Error err = listener->listen(port)) return err;
  auto backgroundStrand = asio::make_strand(ioc);
  std::deque<asio::cancellation_signal> backgroundStops(hooks.background.size());
  listener->start();
  for (std::size_t i = 0; i < hooks.background.size(); ++i) {
    if (hooks.background[i])
      startBackground(backgroundStrand, hooks.background[i], backgroundStops[i]);
  }
  // After the starts: a stop asked for already (while the program was
  // starting up) is queued behind them on their strands, so it reaches
  // them all.
  std::optional<CancelCallback> onStop;
  if (hooks.stop) {
    onStop.emplace(*hooks.stop, [listener, &backgroundStrand, &backgroundStops] {
      listener->stop();
      asio::dispatch(backgroundStrand, [&backgroundStops] {
        for (auto& stop : backgroundStops) stop.emit(asio::cancellation_type::terminal);
      });
    });
  }
  if (hooks.listening) hooks.listening();
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < serverThreadCount(); ++i) {
    try {
      pool.emplace_back([&ioc] { runIo(ioc); });
    } catch (const std::system_error&) {
      break;  // fewer threads than cores still serve
    }
  }
  runIo(ioc);
  // The threads run out of work only after a stop, once every connection
  // has ended.
  for (auto& t : pool) t.join();
  return Error();
}

}  // namespace velmora
