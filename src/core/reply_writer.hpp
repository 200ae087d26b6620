// The reply side of one request on a connection: status, headers and body
// as they go on the wire. A reply is buffered until the handler flushes,
// completes it or returns; a buffered reply goes out with Content-Length, a
// flushed one is streamed (chunked for HTTP/1.1, ended by closing the
// connection for HTTP/1.0). Every reply carries a Date, and a body without
// a Content-Type gets one from its first bytes.
#pragma once

#include <boost/asio/buffer.hpp>

#include <array>
#include <optional>
#include <string>

#include "core/http.hpp"

namespace velmora {

// Where a reply's bytes go: the connection.
class ReplySink {
 public:
  using Buffers = std::array<boost::asio::const_buffer, 3>;
  // Sends all of `buffers` (empty ones are fine); false when the client
  // can't be written to.
  virtual Task<bool> writeAll(Buffers buffers) = 0;
  virtual bool clientGone() const = 0;

 protected:
  ~ReplySink() = default;
};

class ReplyWriter : public ResponseWriter {
 public:
  ReplyWriter(ReplySink& sink, bool head, int versionMinor, bool keepAlive)
      : sink_(sink), head_(head), versionMinor_(versionMinor), keepAlive_(keepAlive) {}

  Headers& header() override { return headers_; }
  void writeHeader(int status) override;
  bool write(std::string_view data) override;
  Task<bool> flush() override { return push({}); }
  Task<bool> send(std::string_view data) override { return push(data); }

  Task<bool> complete() override { return finish(); }

  // Completes the reply after the handler has returned: the buffered reply,
  // or the end of a streamed one, unless complete() has sent it already.
  // False when it could not be sent.
  Task<bool> finish();

  // The status sent or to be sent: 200 when the handler set none, as
  // finish() sends it.
  int status() const { return status_ ? status_ : 200; }
  // Whether the connection may carry another request after this reply.
  bool keepAlive() const { return keepAlive_ && !failed_; }
  // For a handler that failed: drops the status and body written so far
  // (the headers stay), or, once the reply has begun to go out, ends the
  // connection after it. Returns whether a new reply can still be written.
  bool restartForError();

 private:
  Task<bool> push(std::string_view data);
  std::string headerBlock(std::optional<std::size_t> contentLength);
  bool bodyGoesOut() const;

  ReplySink& sink_;
  Headers headers_;
  int status_ = 0;
  bool head_;
  int versionMinor_;
  bool keepAlive_;
  bool streaming_ = false;
  bool chunked_ = false;
  bool failed_ = false;
  bool finished_ = false;  // the end of the reply has been sent
  std::string pending_;
};

}  // namespace velmora
