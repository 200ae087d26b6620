#include "core/connection.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/logger.hpp"
#include "core/reply_writer.hpp"
#include "core/request_parser.hpp"
#include "core/request_plan.hpp"
#include "core/server_stats.hpp"
#include "platform/await_tuple.hpp"
#include "platform/heap_policy.hpp"
#include "platform/tcp_keepalive.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A write that makes no progress for this long fails and the connection
// closes: a client that takes no bytes holds nothing of the service for
// longer than that.
constexpr std::chrono::seconds writeStallLimit{20};

// Probes after a minute of silence; a peer that answers none of 5 probes,
// 10 s apart, is gone.
constexpr platform::KeepAliveProbes keepAliveProbes{std::chrono::seconds(60),
                                                    std::chrono::seconds(10), 5};

// How much the read that watches a connection during a request takes at
// once: the start of a pipelined next request, which a long request (a live
// stream) keeps in its buffer; the rest waits in the socket.
constexpr std::size_t watchReadSize = 64;

// An idle connection keeps at most this much of its read buffer.
constexpr std::size_t idleBufferCapacity = 4096;

// What one read of a request takes at most: a pass through the io_context's
// queue holds one read of every connection that is sending, so this bounds
// how long a new request waits behind hundreds of large ones. And what a
// read takes at least when the buffer has less room left.
constexpr std::size_t largestRead = 16384;
constexpr std::size_t smallestRead = 512;

std::string formatRemote(const tcp::endpoint& ep) {
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

// Errors of the HTTP parser that mean a malformed request, as opposed to a
// connection that ended or failed.
bool isMalformedRequest(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// A handler that threw: out of memory, or a thread or process that could
// not be made. The client gets an error reply if none has begun, else the
// connection closes after what was sent.
void answerFailure(ReplyWriter& w, const Request& r, const std::exception_ptr& failure) {
  bool outOfResources = false;
  std::string what = "unknown error";
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    outOfResources = true;
    what = "out of memory";
  } catch (const std::system_error& e) {
    outOfResources = true;
    what = e.what();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  logLine("Request from " + r.remoteAddr + " failed: " + what);
  if (!w.restartForError()) return;
  if (outOfResources)
    writeTextError(w, 503, "Server out of resources, try again later");
  else
    writeTextError(w, 500, "Internal server error");
}

// The route a request counts under in the server's statistics.
std::string_view statsRoute(const RequestPlan& plan) {
  bool routed = plan.step == RequestPlan::Step::route && plan.route.kind == Route::Kind::handler;
  return routed ? plan.route.path : otherRequests;
}

// A request read from a connection, with how to answer it.
struct IncomingRequest {
  Request request;
  RequestPlan plan;
  bool keepAlive = false;  // as far as the request goes
};

class Connection final : public ClientConnection,
                         public ReplySink,
                         public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const tcp::endpoint& peer, const Router& router,
             UnfinishedRequestBudget& budget)
      : socket_(std::move(socket)),
        router_(router),
        remote_(formatRemote(peer)),
        share_(budget),
        watchEnded_(socket_.get_executor()),
        writeDeadline_(socket_.get_executor()) {}

  void stop() override {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->end(); });
  }

  asio::any_io_executor executor() { return socket_.get_executor(); }
  // The slot of the connection's coroutine, through which end() cancels the
  // request being answered.
  asio::cancellation_slot cancellationSlot() { return cancelRequest_.slot(); }
  Task<void> run();
  Task<bool> writeAll(Buffers buffers) override;
  bool clientGone() const override { return gone_.load(std::memory_order_relaxed); }
  void limitSendBuffer(std::size_t bytes) override {
    // A fixed size also ends the system's growing of the buffer.
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::send_buffer_size(static_cast<int>(bytes)), ignored);
  }

 private:
  Task<bool> serveOne();
  Task<std::optional<IncomingRequest>> readRequest();
  Task<beast::error_code> readInto(RequestParser& parser, bool wholeRequest);
  void closeOverBudget();
  Task<void> answer(ReplyWriter& w, const Request& r, const RequestPlan& plan);
  void startWatch();
  void onWatchRead(const boost::system::error_code& ec, std::size_t n);
  Task<void> endWatch();
  Task<void> refuse(const beast::error_code& ec);
  Task<void> replyAndClose(std::string_view status, std::string_view text);
  void armWriteDeadline();
  void onWriteDeadline(const boost::system::error_code& ec);
  void end();
  void close();

  tcp::socket socket_;
  ServerStats::OpenConnection counted_{serverStats()};
  const Router& router_;
  std::string remote_;
  beast::flat_buffer buffer_{requestHeaderLimit + 4096};
  // What the request being read holds of the service's budget.
  UnfinishedRequestBudget::Share share_;
  // Ends the pending read of the watch.
  asio::cancellation_signal cancelWatch_;
  // Cancels the connection's coroutine, and with it the running handler:
  // the one cancellation of a request.
  asio::cancellation_signal cancelRequest_;
  // The read of the watch is pending.
  bool watching_ = false;
  // That read is being ended because its handler has ended.
  bool endingWatch_ = false;
  // Where the connection waits for the watch's read to end.
  asio::steady_timer watchEnded_;
  asio::steady_timer writeDeadline_;
  Clock::time_point lastProgress_;
  bool writing_ = false;
  bool stopping_ = false;
  // The client closed or reset the connection. Read by handlers' threads.
  std::atomic<bool> gone_ = false;
};

Task<void> Connection::run() {
  // Cancelled, a handler still runs to its end: what it awaits ends at once
  // with operation_aborted, and its clean-up (killing and reaping a child)
  // can still await.
  co_await asio::this_coro::throw_if_cancelled(false);
  share_.whenTakenAway([weak = weak_from_this()] {
    if (auto self = weak.lock())
      asio::post(self->executor(), [self] { self->closeOverBudget(); });
  });
  bool more = true;
  while (more) {
    try {
      more = co_await serveOne();
    } catch (...) {
      // Something the connection needed could not be made: it ends, the
      // service goes on.
      more = false;
    }
  }
  close();
}

// Reads the next request, head and body, and plans its answer; none when
// the connection ends instead (after a refusal, if any). Its parser lives
// only while the request is read, and its share of the budget is given
// back however the reading ends.
Task<std::optional<IncomingRequest>> Connection::readRequest() {
  struct ShareRelease {
    UnfinishedRequestBudget::Share& share;
    ~ShareRelease() { share.release(); }
  } release{share_};
  RequestParser parser;
  if (beast::error_code headErr = co_await readInto(parser, false)) {
    co_await refuse(headErr);
    co_return std::nullopt;
  }
  RequestPlan plan = planRequest(parser.request, router_);
  if (plan.step == RequestPlan::Step::refuseCoding) {
    co_await replyAndClose("501 Not Implemented", "Unsupported transfer encoding");
    co_return std::nullopt;
  }
  parser.keepBody(plan.keepBody);
  if (!parser.is_done()) {
    beast::error_code bodyErr = co_await readInto(parser, true);
    // Past the size limit the rest of the body is not read; the connection
    // closes after the reply.
    if (bodyErr && !parser.bodyCut()) {
      co_await refuse(bodyErr);
      co_return std::nullopt;
    }
  }
  // What is left in the buffer is the start of the next request; a large
  // buffer is not kept while this one is answered.
  if (buffer_.capacity() > idleBufferCapacity) buffer_.shrink_to_fit();
  bool keepAlive =
      parser.keep_alive() && !parser.bodyCut() && plan.step != RequestPlan::Step::badRequest;
  co_return IncomingRequest{std::move(parser.request), std::move(plan), keepAlive};
}

// Reads until the parser has the request's head, or with `wholeRequest` the
// whole request. Before each read, the request's share grows to what the
// buffer and the parser hold; when the budget takes the share away instead,
// the connection closes.
Task<beast::error_code> Connection::readInto(RequestParser& parser, bool wholeRequest) {
  parser.eager(wholeRequest);
  for (;;) {
    if (buffer_.size() != 0) {
      beast::error_code ec;
      std::size_t used = parser.put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != bhttp::error::need_more) co_return ec;
      if (wholeRequest ? parser.is_done() : parser.is_header_done()) co_return beast::error_code();
      if (!ec && used != 0 && buffer_.size() != 0) continue;
    }
    std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) co_return bhttp::error::buffer_overflow;
    std::size_t size = std::min(
        {std::max(smallestRead, buffer_.capacity() - buffer_.size()), largestRead, room});
    // A request that outgrows a small buffer gets one of its own mapping,
    // not a series of ever larger blocks left behind in the heap.
    if (buffer_.capacity() - buffer_.size() < size && buffer_.size() + size > idleBufferCapacity)
      buffer_.reserve(std::max(buffer_.size() + size, platform::ownMappingSize));
    auto space = buffer_.prepare(size);
    if (!share_.hold(buffer_.capacity() + parser.heldBytes())) {
      closeOverBudget();
      co_return asio::error::operation_aborted;
    }
    auto [ec, n] = co_await socket_.async_read_some(space, platform::awaitTuple);
    buffer_.commit(n);
    if (ec == asio::error::eof) {
      if (!parser.got_some()) co_return bhttp::error::end_of_stream;
      beast::error_code eofErr;
      parser.put_eof(eofErr);
      co_return eofErr;
    }
    if (ec) co_return ec;
  }
}

// The budget took the share of the request being read away: it was the
// largest when the requests being read needed more than the limit. A share
// given back since (its request was complete by then) leaves the
// connection as it is.
void Connection::closeOverBudget() {
  std::optional<UnfinishedRequestBudget::Eviction> eviction = share_.takeEviction();
  if (!eviction) return;
  logLine("Closed connection from " + remote_ + ": " + std::to_string(eviction->held) +
          " bytes of an unfinished request while unfinished requests held " +
          std::to_string(eviction->total) + " bytes (limit " +
          std::to_string(unfinishedRequestLimit >> 20) + " MiB)");
  end();
}

Task<bool> Connection::serveOne() {
  std::optional<IncomingRequest> incoming = co_await readRequest();
  if (!incoming) co_return false;
  Request& request = incoming->request;
  request.remoteAddr = remote_;
  ReplyWriter writer(*this, request.method == "HEAD", request.versionMinor, incoming->keepAlive);
  std::exception_ptr failure;
  try {
    co_await answer(writer, request, incoming->plan);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) answerFailure(writer, request, failure);
  // Counted before the end of the reply goes out: a client that has its
  // reply finds it counted.
  serverStats().countRequest(statsRoute(incoming->plan), writer.status());
  bool sent = co_await writer.finish();
  bool more = sent && writer.keepAlive() && !clientGone() && !stopping_;
  co_return more;
}

Task<void> Connection::answer(ReplyWriter& w, const Request& r, const RequestPlan& plan) {
  switch (plan.step) {
    case RequestPlan::Step::badRequest:
      writeTextError(w, 400, "400 Bad Request");
      break;
    case RequestPlan::Step::serverOptions:
      w.writeHeader(200);
      break;
    case RequestPlan::Step::route:
      // Only a handler that waits needs the watch: a handler that answers
      // at once is done before a client's leaving could matter.
      if (plan.route.kind == Route::Kind::handler && plan.route.waits) {
        startWatch();
        co_await (*plan.route.handler)(w, r);
        co_await endWatch();
      } else {
        co_await router_.serve(w, r, plan.route);
      }
      break;
    case RequestPlan::Step::refuseCoding:
      break;  // answered before
  }
}

// Watches the connection while a handler runs: when the client closes or
// resets it, the connection ends and so the request is cancelled. Bytes that arrive meanwhile are the start of a pipelined
// next request; they are kept, and then there is nothing more to watch
// until the handler ends. The watch is one pending read with a plain
// callback: a viewer of a live stream holds little more than its
// connection.
void Connection::startWatch() {
  if (buffer_.size() != 0 || stopping_) return;
  buffer_.shrink_to_fit();  // what the request was read into
  watching_ = true;
  socket_.async_read_some(
      buffer_.prepare(watchReadSize),
      asio::bind_cancellation_slot(
          cancelWatch_.slot(),
          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            self->onWatchRead(ec, n);
          }));
}

void Connection::onWatchRead(const boost::system::error_code& ec, std::size_t n) {
  watching_ = false;
  watchEnded_.cancel();
  bool handlerEnded = std::exchange(endingWatch_, false);
  if (!ec && n > 0) {
    buffer_.commit(n);
    return;
  }
  if (handlerEnded && !stopping_) return;
  gone_ = true;
  end();
}

// Ends the watch once its handler has: the next request is read only after
// the watch's read is over, so no byte it read is lost.
Task<void> Connection::endWatch() {
  if (!watching_) co_return;
  // The read ends with operation_aborted, or, when it completed just
  // before, with its bytes; either way its callback ends this wait.
  endingWatch_ = true;
  cancelWatch_.emit(asio::cancellation_type::terminal);
  watchEnded_.expires_at(Clock::time_point::max());
  co_await watchEnded_.async_wait(platform::awaitTuple);
}

Task<void> Connection::refuse(const beast::error_code& ec) {
  if (!isMalformedRequest(ec)) co_return;  // the client went away
  std::string_view status =
      ec == bhttp::error::header_limit ? "431 Request Header Fields Too Large" : "400 Bad Request";
  co_await replyAndClose(status, status);
}

// A plain-text reply for a request no handler sees; the connection closes
// after it.
Task<void> Connection::replyAndClose(std::string_view status, std::string_view text) {
  std::string reply = "HTTP/1.1 " + std::string(status) +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                      std::string(text);
  serverStats().countRequest(otherRequests, std::stoi(std::string(status.substr(0, 3))));
  co_await writeAll({asio::buffer(reply), asio::const_buffer(), asio::const_buffer()});
}

Task<bool> Connection::writeAll(Buffers buffers) {
  std::size_t left = asio::buffer_size(buffers);
  if (left == 0) co_return true;
  beast::buffers_suffix<Buffers> rest(buffers);
  // Most replies fit into the socket's send buffer: they go at once,
  // without a wait (the socket does not block).
  boost::system::error_code ec;
  std::size_t n = socket_.write_some(rest, ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
  rest.consume(n);
  left -= n;
  if (left == 0) co_return true;

  lastProgress_ = Clock::now();
  armWriteDeadline();
  bool ok = true;
  while (left > 0) {
    auto [err, sent] = co_await socket_.async_write_some(rest, platform::awaitTuple);
    if (err) {
      ok = false;
      break;
    }
    rest.consume(sent);
    left -= sent;
    lastProgress_ = Clock::now();
  }
  writing_ = false;
  writeDeadline_.cancel();
  co_return ok;
}

void Connection::armWriteDeadline() {
  writing_ = true;
  writeDeadline_.expires_at(lastProgress_ + writeStallLimit);
  writeDeadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    self->onWriteDeadline(ec);
  });
}

// Closing the socket makes the stalled write fail, which its handler sees
// first as a failed write; the watch then sees the connection gone and
// ends it.
void Connection::onWriteDeadline(const boost::system::error_code& ec) {
  if (ec || !writing_) return;
  if (Clock::now() - lastProgress_ >= writeStallLimit) return close();
  armWriteDeadline();
}

// The one way a connection ends early, for the server's stop, the budget
// and a client that has gone: the request being answered is cancelled, or
// the one being read ends, and the socket is closed. A cancellation that
// comes before a handler starts is already set when it does.
void Connection::end() {
  stopping_ = true;
  writeDeadline_.cancel();
  cancelRequest_.emit(asio::cancellation_type::terminal);
  close();
}

void Connection::close() {
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace

std::shared_ptr<ClientConnection> startConnection(tcp::socket socket, const tcp::endpoint& peer,
                                                  const Router& router,
                                                  UnfinishedRequestBudget& budget) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.non_blocking(true, ignored);
  platform::enableTcpKeepAlive(socket, keepAliveProbes);
  auto connection = std::make_shared<Connection>(std::move(socket), peer, router, budget);
  asio::co_spawn(connection->executor(), connection->run(),
                 asio::bind_cancellation_slot(connection->cancellationSlot(),
                                              [connection](std::exception_ptr) {}));
  return connection;
}

}  // namespace velmora
