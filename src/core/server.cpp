// The HTTP/1.x server. Socket work runs on a small pool of I/O threads, one
// strand per connection; each connection's handlers run on a worker thread
// of that connection, so a handler may block (serial reads, camera streams)
// without holding up anything else. While a handler runs, a read stays
// pending on the connection: when the client goes away it fails and the
// request's cancellation signal fires.
#include "core/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "core/header_field.hpp"
#include "core/transfer_coding.hpp"
#include "core/url.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t headerLimit = 1 << 20;

std::string formatRemote(const tcp::endpoint& ep) {
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

std::string httpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

bool bodyAllowed(int status) {
  return !(status == 204 || status == 304 || (status >= 100 && status < 200));
}

std::string sniffContentType(std::string_view body) {
  if (body.size() >= 3 && body.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  return "text/plain; charset=utf-8";
}

// Reads one request into our own records: Beast's own field container
// refuses values over 64 KiB, while requests may carry headers up to 1 MiB.
// The body is kept up to maxBodySize + 1 bytes; reading stops there.
class RequestParser : public bhttp::basic_parser<true> {
 public:
  RequestParser() {
    header_limit(headerLimit);
    body_limit(boost::none);
  }
  Request request;
  bool bodyCut = false;

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code&) override {
    request.method = std::string(method);
    request.target = std::string(target);
    request.versionMinor = version % 10;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value,
                     beast::error_code&) override {
    request.headers.add(std::string(name), std::string(value));
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code& ec) override {
    return keepBody(body, ec);
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                 beast::error_code& ec) override {
    return keepBody(body, ec);
  }
  void on_finish_impl(beast::error_code&) override {}

  std::size_t keepBody(beast::string_view body, beast::error_code& ec) {
    std::size_t room = maxBodySize + 1 - request.body.size();
    request.body.append(body.data(), std::min(body.size(), room));
    if (request.body.size() > maxBodySize) {
      bodyCut = true;
      ec = bhttp::error::body_limit;
    }
    return body.size();
  }
};

// Runs one connection's handlers, one after another, on a thread of its own
// that lives as long as the connection.
class Worker {
 public:
  Worker() {
    thread_ = std::thread([this] { run(); });
  }
  ~Worker() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_one();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  std::thread thread_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `peer` is the client's address as the accept reported it: asked later,
  // a client that already reset the connection would have none.
  Connection(tcp::socket socket, const tcp::endpoint& peer, const Router& router)
      : socket_(std::move(socket)),
        strand_(asio::make_strand(socket_.get_executor())),
        work_(asio::prefer(socket_.get_executor(), asio::execution::outstanding_work.tracked)),
        router_(router),
        remote_(formatRemote(peer)) {}

  void start() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->readRequest(); });
  }

  // Ends the connection from the server's side: a running request sees its
  // cancellation signal, and the connection is gone once it has returned.
  void shutdown() {
    asio::dispatch(strand_, [self = shared_from_this()] {
      self->keepAlive_ = false;
      if (self->cancel_) self->cancel_->cancel();
      self->close();
    });
  }

  // Called from the handler's thread: sends bytes and waits for the result.
  // The handler's thread waits here until the bytes are written, so they
  // are sent from the caller's own memory, without a copy.
  bool send(std::vector<asio::const_buffer> buffers) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    asio::post(strand_, [self = shared_from_this(), &buffers, done] {
      if (self->writeFailed_) return done->set_value(false);
      asio::async_write(
          self->socket_, buffers,
          asio::bind_executor(self->strand_, [self, done](beast::error_code ec, std::size_t) {
            if (ec) self->writeFailed_ = true;
            done->set_value(!ec);
          }));
    });
    return result.get();
  }

  // Called from the handler's thread when the handler has returned: sends
  // the rest of the reply without waiting for it, then goes on with the
  // connection.
  void handlerFinished(std::string lastBytes, bool closeAfter) {
    asio::post(strand_, [self = shared_from_this(), data = std::move(lastBytes),
                         closeAfter]() mutable {
      auto done = [self, closeAfter] {
        self->handlerRunning_ = false;
        if (closeAfter) self->keepAlive_ = false;
        self->continueAfterRequest();
      };
      if (data.empty() || self->writeFailed_) return done();
      auto buffer = std::make_shared<std::string>(std::move(data));
      asio::async_write(self->socket_, asio::buffer(*buffer),
                        asio::bind_executor(
                            self->strand_, [self, buffer, done](beast::error_code ec, std::size_t) {
                              if (ec) self->writeFailed_ = true;
                              done();
                            }));
    });
  }

 private:
  void readRequest() {
    parser_.emplace();
    bhttp::async_read_header(socket_, buffer_, *parser_,
                             asio::bind_executor(strand_, [self = shared_from_this()](
                                                              beast::error_code ec, std::size_t) {
                               if (ec) return self->failRequest(ec);
                               self->onHeader();
                             }));
  }

  // A body in a coding the server can't decode would be taken for the next
  // request on the connection: refused before anything of it is read.
  void onHeader() {
    if (hasUnsupportedTransferCoding(parser_->request.headers))
      return replyAndClose("501 Not Implemented", "Unsupported transfer encoding");
    readBody();
  }

  void readBody() {
    if (parser_->is_done()) return onRequest();
    bhttp::async_read(socket_, buffer_, *parser_,
                      asio::bind_executor(
                          strand_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            // Past the size limit the rest of the body is not read; the
                            // connection closes after the reply.
                            if (ec && !self->parser_->bodyCut) return self->failRequest(ec);
                            self->onRequest();
                          }));
  }

  void failRequest(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == bhttp::error::partial_message) {
      return close();
    }
    std::string status = ec == bhttp::error::header_limit ? "431 Request Header Fields Too Large"
                                                          : "400 Bad Request";
    replyAndClose(status, status);
  }

  // A plain-text reply for a request no handler sees, then the end of the
  // connection.
  void replyAndClose(const std::string& status, const std::string& text) {
    auto reply = std::make_shared<std::string>(
        "HTTP/1.1 " + status +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text);
    asio::async_write(
        socket_, asio::buffer(*reply),
        asio::bind_executor(strand_, [self = shared_from_this(), reply](
                                         beast::error_code, std::size_t) { self->close(); }));
  }

  void onRequest();
  void continueAfterRequest();
  void startWatch();

  void close() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (!handlerRunning_) worker_.reset();
  }

  friend class ConnectionWriter;

  tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  // Keeps the I/O threads running while the connection lives, so that a
  // stopped server returns only when every connection has ended.
  asio::any_io_executor work_;
  const Router& router_;
  std::string remote_;
  beast::flat_buffer buffer_{headerLimit + 4096};
  std::optional<RequestParser> parser_;
  bool keepAlive_ = true;
  bool handlerRunning_ = false;
  bool watchPending_ = false;
  bool watchFailed_ = false;
  bool writeFailed_ = false;
  std::array<char, 1> watchByte_{};
  std::optional<CancelToken> cancel_;
  std::unique_ptr<Worker> worker_;
};

// What a handler writes through: headers and body are buffered until the
// handler flushes or returns; after a flush every write goes out at once.
class ConnectionWriter : public ResponseWriter {
 public:
  ConnectionWriter(std::shared_ptr<Connection> conn, bool head, int versionMinor, bool keepAlive)
      : conn_(std::move(conn)), head_(head), versionMinor_(versionMinor), keepAlive_(keepAlive) {}

  Headers& header() override { return headers_; }

  void writeHeader(int status) override {
    if (status_ == 0) status_ = status;
  }

  bool write(std::string_view data) override {
    writeHeader(200);
    if (!bodyAllowed(status_) || data.empty()) return !failed_;
    if (!streaming_) {
      pending_.append(data);
      return true;
    }
    if (head_) return !failed_;
    if (!chunked_) return sendRaw({asio::buffer(data)});
    std::string size = chunkSize(data.size());
    return sendRaw({asio::buffer(size), asio::buffer(data), asio::buffer("\r\n", 2)});
  }

  bool flush() override {
    writeHeader(200);
    if (!streaming_) {
      streaming_ = true;
      bool allowed = bodyAllowed(status_) && !head_;
      chunked_ = allowed && versionMinor_ >= 1;
      if (allowed && !chunked_) keepAlive_ = false;  // body ends when the connection closes
      std::string out = headerBlock(std::nullopt);
      if (allowed && !pending_.empty()) {
        if (chunked_) out += chunkSize(pending_.size());
        out += pending_;
        if (chunked_) out += "\r\n";
      }
      std::string().swap(pending_);  // streamed bodies are not buffered again
      return sendRaw({asio::buffer(out)});
    }
    return !failed_;
  }

  // Completes the reply after the handler returned and hands the last bytes
  // to the connection.
  void finish() {
    writeHeader(200);
    std::string out;
    if (streaming_) {
      if (chunked_) out = "0\r\n\r\n";
    } else {
      std::optional<std::size_t> length;
      if (bodyAllowed(status_)) length = pending_.size();
      out = headerBlock(length);
      if (!head_ && bodyAllowed(status_)) out += pending_;
    }
    conn_->handlerFinished(failed_ ? std::string() : std::move(out), !keepAlive_ || failed_);
  }

 private:
  static std::string chunkSize(std::size_t size) {
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    return line;
  }

  std::string headerBlock(std::optional<std::size_t> length) {
    std::string out = "HTTP/1.1 " + std::to_string(status_) + " " +
                      std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status_))) +
                      "\r\n";
    if (bodyAllowed(status_) && !headers_.has("Content-Type") && (!pending_.empty() || streaming_))
      headers_.set("Content-Type", sniffContentType(pending_));
    if (!headers_.has("Date")) headers_.set("Date", httpDate());
    if (length) {
      if (!(head_ && *length == 0)) headers_.set("Content-Length", std::to_string(*length));
    } else {
      headers_.remove("Content-Length");
      if (chunked_) headers_.set("Transfer-Encoding", "chunked");
    }
    if (!keepAlive_)
      headers_.set("Connection", "close");
    else if (versionMinor_ == 0)
      headers_.set("Connection", "keep-alive");
    appendHeaderFields(out, headers_);
    out += "\r\n";
    return out;
  }

  bool sendRaw(std::vector<asio::const_buffer> buffers) {
    if (failed_) return false;
    if (!conn_->send(std::move(buffers))) failed_ = true;
    return !failed_;
  }

  std::shared_ptr<Connection> conn_;
  Headers headers_;
  int status_ = 0;
  bool head_;
  int versionMinor_;
  bool keepAlive_;
  bool streaming_ = false;
  bool chunked_ = false;
  bool failed_ = false;
  std::string pending_;
};

void Connection::onRequest() {
  Request req = std::move(parser_->request);
  req.remoteAddr = remote_;

  std::string_view target = req.target;
  if (target.starts_with("http://") || target.starts_with("https://")) {
    std::size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::size_t q = target.find('?');
  std::string rawPath(target.substr(0, q));
  req.rawQuery = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  bool badTarget =
      (!rawPath.starts_with("/") && rawPath != "*") || !unescapeUrl(rawPath, false, req.path);
  // "OPTIONS *" asks about the server as a whole, not about a path.
  bool serverOptions = rawPath == "*" && req.method == "OPTIONS";

  keepAlive_ = parser_->keep_alive() && !parser_->bodyCut && !badTarget;
  cancel_.emplace(req.cancel);
  handlerRunning_ = true;
  if (!worker_) worker_ = std::make_unique<Worker>();

  bool head = req.method == "HEAD";
  int minor = req.versionMinor;
  bool keep = keepAlive_;
  worker_->post([self = shared_from_this(), req = std::move(req), head, minor, keep, badTarget,
                 serverOptions]() {
    ConnectionWriter writer(self, head, minor, keep);
    if (badTarget)
      writeTextError(writer, 400, "400 Bad Request");
    else if (serverOptions)
      writer.writeHeader(200);
    else
      self->router_.serve(writer, req);
    writer.finish();
  });
  startWatch();
}

void Connection::startWatch() {
  // Bytes of a pipelined request already buffered: the client is there.
  if (buffer_.size() > 0 || watchPending_) return;
  watchPending_ = true;
  socket_.async_read_some(asio::buffer(watchByte_),
                          asio::bind_executor(strand_, [self = shared_from_this()](
                                                           beast::error_code ec, std::size_t n) {
                            self->watchPending_ = false;
                            if (ec || n == 0) {
                              self->watchFailed_ = true;
                              if (self->cancel_) self->cancel_->cancel();
                            } else {
                              auto space = self->buffer_.prepare(n);
                              std::memcpy(space.data(), self->watchByte_.data(), n);
                              self->buffer_.commit(n);
                            }
                            if (!self->handlerRunning_) self->continueAfterRequest();
                          }));
}

void Connection::continueAfterRequest() {
  if (handlerRunning_) return;
  if (watchFailed_ || !keepAlive_ || writeFailed_) {
    if (cancel_) cancel_->cancel();
    return close();
  }
  if (watchPending_) return;  // the watch's outcome decides
  cancel_.reset();
  readRequest();
}

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, const Router& router)
      : ioc_(ioc), acceptor_(asio::make_strand(ioc)), router_(router) {}

  Error listen(unsigned short port) {
    boost::system::error_code ec;
    if (!openOn(tcp::endpoint(asio::ip::address_v6::any(), port), true, ec) &&
        ec != asio::error::address_in_use) {
      // No IPv6 on this machine: IPv4 only.
      openOn(tcp::endpoint(asio::ip::address_v4::any(), port), false, ec);
    }
    if (ec)
      return Error("listen tcp :" + std::to_string(port) + ": bind: " + asErrorText(ec.message()));
    return Error();
  }

  void accept() {
    acceptor_.async_accept(
        asio::make_strand(ioc_), peer_,
        [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
          if (!self->acceptor_.is_open()) return;  // stopped
          if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            auto connection =
                std::make_shared<Connection>(std::move(socket), self->peer_, self->router_);
            std::erase_if(self->connections_, [](const auto& c) { return c.expired(); });
            self->connections_.push_back(connection);
            connection->start();
          }
          self->accept();
        });
  }

  // Stops accepting and ends every open connection.
  void stop() {
    asio::dispatch(acceptor_.get_executor(), [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      for (const auto& c : self->connections_) {
        if (auto connection = c.lock()) connection->shutdown();
      }
      self->connections_.clear();
    });
  }

 private:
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
    if (ec) acceptor_.close(ignored);
    return !ec;
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;  // on a strand of its own
  tcp::endpoint peer_;      // of the accept in progress (there is one at a time)
  const Router& router_;
  // The open connections, for stop(); only touched on the acceptor's strand.
  std::vector<std::weak_ptr<Connection>> connections_;
};

}  // namespace

Error serveHttp(unsigned short port, const Router& router, const ServeHooks& hooks) {
  asio::io_context ioc;
  auto listener = std::make_shared<Listener>(ioc, router);
  if (Error err = listener->listen(port)) return err;
  std::optional<CancelCallback> onStop;
  if (hooks.stop) onStop.emplace(*hooks.stop, [listener] { listener->stop(); });
  listener->accept();
  if (hooks.listening) hooks.listening();
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  // The threads run out of work only after a stop, once every connection
  // has ended.
  for (auto& t : pool) t.join();
  return Error();
}

}  // namespace velmora
