// Transfer codings of requests: the rule the server applies before any
// handler sees a request.
#include <gtest/gtest.h>

#include "core/transfer_coding.hpp"

namespace velmora {
namespace {

TEST(TransferCoding, OnlyASingleChunkedIsSupported) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},
      {{"chunked"}, false},
      {{"Chunked"}, false},
      {{" chunked\t"}, false},
      {{"gzip"}, true},
      {{"gzip, chunked"}, true},
      {{"gzip", "chunked"}, true},
      {{"chunked, chunked"}, true},
      {{"identity"}, true},
      {{"deflate"}, true},
      {{""}, true},
  };
  for (const auto& [values, unsupported] : cases) {
    Headers headers;
    headers.add("Host", "x");
    for (const auto& v : values) headers.add("transfer-ENCODING", v);
    EXPECT_EQ(hasUnsupportedTransferCoding(headers), unsupported)
        << (values.empty() ? "(none)" : values.front());
  }
}

}  // namespace
}  // namespace velmora
