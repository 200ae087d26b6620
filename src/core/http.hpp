// The request/reply interface that handlers see. Handlers are coroutines on
// the connection's executor: they await whatever they wait for, and the
// writes of a streamed reply go straight to the connection. The server
// behind it lives in connection.cpp; handlers never touch sockets, so they
// can be tested with the recording writer in tests.
//
// A request is cancelled (the client went away, the server stops) in one
// way only: its handler's coroutine is cancelled. Whatever the handler
// awaits then ends at once with an error value, never an exception, and
// platform::cancelRequested() (platform/timer.hpp) tells whether it
// happened; clean-up, such as reaping a killed child, can still await.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task.hpp"

namespace velmora {

// Header fields in arrival order; names compare without regard to case.
class Headers {
 public:
  // First value of the field, or "" when absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every field of that name with one value.
  void set(std::string_view name, std::string value);
  void add(std::string name, std::string value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The largest body a handler is given in full; a longer body is cut to this
// many bytes plus one, so a handler can tell that it was too long.
inline constexpr std::size_t maxBodySize = 10 * 1024 * 1024;

struct Request {
  std::string method;    // exactly as sent ("GET", "get", "FOO")
  std::string target;    // the raw request target from the request line
  std::string path;      // decoded path part of the target
  std::string rawQuery;  // the text after "?", undecoded
  Headers headers;
  std::string body;        // at most maxBodySize + 1 bytes
  std::string remoteAddr;  // "ip:port", IPv6 in brackets
  int versionMinor = 1;    // HTTP/1.x
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Headers to send; changes after the headers went out are ignored.
  virtual Headers& header() = 0;
  // Sends the status with the headers (at the latest with the first flush).
  // Only the first call counts.
  virtual void writeHeader(int status) = 0;
  // Appends body bytes to the reply buffer; writes status 200 first if none
  // was written. Returns false once the client can no longer be written to.
  virtual bool write(std::string_view data) = 0;
  // Sends the status, the headers and everything written so far now; from
  // then on the reply is streamed. False once the client can no longer be
  // written to, or when it took no bytes for 20 s (the connection is then
  // closed).
  virtual Task<bool> flush() = 0;
  // write() and flush() in one, without copying `data` into the reply
  // buffer: for relaying large amounts.
  virtual Task<bool> send(std::string_view data);
  // Ends the reply now, with the same bytes as when the handler returns (a
  // buffered reply with its Content-Length), so that the client has it
  // without waiting for the server to wind the handler up. What is written
  // afterwards is dropped. False when the client could not be written to.
  // The default leaves the reply to the handler's return.
  virtual Task<bool> complete();
};

using Handler = std::function<Task<void>(ResponseWriter&, const Request&)>;

// Plain-text error reply: text/plain, nosniff, no Content-Length, message
// and a line break.
void writeTextError(ResponseWriter& w, int status, std::string_view message);

// JSON reply: application/json, status 200, the compact value and a line break.
void writeJsonReply(ResponseWriter& w, std::string_view compactJson);

}  // namespace velmora
