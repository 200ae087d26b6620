// A ResponseWriter that keeps what a handler sent, for handler tests.
#pragma once

#include <string>

#include "core/http.hpp"

namespace velmora::testing {

class RecordingWriter : public ResponseWriter {
 public:
  Headers& header() override { return headers_; }
  void writeHeader(int status) override;
  bool write(std::string_view data) override;
  Task<bool> flush() override;

  int status = 0;  // 0 until a status was written
  std::string body;
  Headers sentHeaders;  // the headers as they were when the status went out
  int flushes = 0;
  bool failWrites = false;  // pretend the client is gone

 private:
  Headers headers_;
};

// A request with the given method and target; path and query are split
// from the target as the server does.
Request makeRequest(std::string method, std::string target, std::string body = "");

}  // namespace velmora::testing
