#include "core/reply_writer.hpp"

#include <boost/beast/http/status.hpp>

#include <cstdio>
#include <ctime>

#include "core/header_field.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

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

std::string chunkSize(std::size_t size) {
  char line[32];
  std::snprintf(line, sizeof line, "%zx\r\n", size);
  return line;
}

}  // namespace

void ReplyWriter::writeHeader(int status) {
  if (status_ == 0) status_ = status;
}

bool ReplyWriter::write(std::string_view data) {
  writeHeader(200);
  if (failed_ || finished_ || sink_.clientGone()) return false;
  if (!bodyAllowed(status_) || data.empty()) return true;
  if (streaming_ && head_) return true;
  pending_.append(data);
  return true;
}

bool ReplyWriter::bodyGoesOut() const { return bodyAllowed(status_) && !head_; }

// Sends the status and headers if they have not gone yet, the buffered
// body bytes and then `data`, each as a chunk when chunked.
Task<bool> ReplyWriter::push(std::string_view data) {
  writeHeader(200);
  if (failed_ || finished_ || sink_.clientGone()) co_return false;
  std::string before;
  if (!streaming_) {
    streaming_ = true;
    chunked_ = bodyGoesOut() && versionMinor_ >= 1;
    if (bodyGoesOut() && !chunked_) keepAlive_ = false;  // the body ends when the connection closes
    before = headerBlock(std::nullopt);
    headers_ = Headers();  // they have gone out; a long stream keeps none of them
  }
  if (!bodyGoesOut()) data = {};
  if (!pending_.empty() && bodyGoesOut()) {
    if (chunked_) before += chunkSize(pending_.size());
    before += pending_;
    if (chunked_) before += "\r\n";
  }
  std::string().swap(pending_);  // a streamed body is not kept
  std::string_view after;
  if (chunked_ && !data.empty()) {
    before += chunkSize(data.size());
    after = "\r\n";
  }
  if (before.empty() && data.empty()) co_return true;
  bool sent =
      co_await sink_.writeAll({asio::buffer(before), asio::buffer(data), asio::buffer(after)});
  if (!sent) failed_ = true;
  co_return !failed_;
}

Task<bool> ReplyWriter::finish() {
  writeHeader(200);
  if (finished_) co_return !failed_;
  finished_ = true;
  if (failed_ || sink_.clientGone()) {
    failed_ = true;
    co_return false;
  }
  std::string head;
  std::string_view body, after;
  if (!streaming_) {
    std::optional<std::size_t> length;
    if (bodyAllowed(status_)) length = pending_.size();
    head = headerBlock(length);
    if (bodyGoesOut()) body = pending_;
  } else if (bodyGoesOut() && !pending_.empty()) {
    body = pending_;
    if (chunked_) {
      head = chunkSize(pending_.size());
      after = "\r\n0\r\n\r\n";
    }
  } else if (chunked_) {
    after = "0\r\n\r\n";
  }
  bool sent =
      co_await sink_.writeAll({asio::buffer(head), asio::buffer(body), asio::buffer(after)});
  if (!sent) failed_ = true;
  co_return !failed_;
}

bool ReplyWriter::restartForError() {
  if (streaming_ || finished_) {
    keepAlive_ = false;
    return false;
  }
  status_ = 0;
  pending_.clear();
  keepAlive_ = false;
  return true;
}

std::string ReplyWriter::headerBlock(std::optional<std::size_t> contentLength) {
  std::string out = "HTTP/1.1 " + std::to_string(status_) + " " +
                    std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status_))) +
                    "\r\n";
  if (bodyAllowed(status_) && !headers_.has("Content-Type") && (!pending_.empty() || streaming_))
    headers_.set("Content-Type", sniffContentType(pending_));
  if (!headers_.has("Date")) headers_.set("Date", httpDate());
  if (contentLength) {
    if (!(head_ && *contentLength == 0))
      headers_.set("Content-Length", std::to_string(*contentLength));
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

}  // namespace velmora
