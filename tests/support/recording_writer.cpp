#include "support/recording_writer.hpp"

#include "core/url.hpp"

namespace velmora::testing {

void RecordingWriter::writeHeader(int code) {
  if (status != 0) return;
  status = code;
  sentHeaders = headers_;
}

bool RecordingWriter::write(std::string_view data) {
  writeHeader(200);
  if (failWrites) return false;
  body.append(data);
  return true;
}

Task<bool> RecordingWriter::flush() {
  writeHeader(200);
  ++flushes;
  co_return !failWrites;
}

Request makeRequest(std::string method, std::string target, std::string body) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  auto q = target.find('?');
  std::string path = q == std::string::npos ? target : target.substr(0, q);
  r.rawQuery = q == std::string::npos ? "" : target.substr(q + 1);
  std::string decoded;
  r.path = unescapeUrl(path, false, decoded) ? decoded : path;
  r.body = std::move(body);
  r.remoteAddr = "127.0.0.1:50000";
  return r;
}

}  // namespace velmora::testing
