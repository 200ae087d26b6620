// ffmpeg's multipart output from outside, split into reads anywhere: the
// parts do not depend on where the reads split the bytes, each part holds
// exactly its stated length of picture and ends right after it, and the
// parts are pieces of the output, in order.
//
// Input: four bytes of read lengths (used in turn), then the output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "camera/stream/multipart.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Read {
  std::vector<SharedPart> parts;
  PartReader::State state;
};

Read readSplit(std::string_view output, const std::uint8_t* lengths, std::size_t lengthCount) {
  PartReader reader;
  Read out{{}, PartReader::State::reading};
  std::size_t turn = 0;
  while (!output.empty()) {
    std::size_t n = lengthCount == 0 ? output.size() : lengths[turn++ % lengthCount] + 1u;
    n = std::min(n, output.size());
    out.state = reader.feed(output.substr(0, n), out.parts);
    output.remove_prefix(n);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string_view output(reinterpret_cast<const char*>(data) + 4, size - 4);
  Read whole = readSplit(output, nullptr, 0);
  Read split = readSplit(output, data, 4);

  check(whole.state == split.state);
  check(whole.parts.size() == split.parts.size());
  std::size_t searchFrom = 0;
  for (std::size_t i = 0; i < whole.parts.size(); ++i) {
    const StreamPart& part = *whole.parts[i];
    check(part.bytes == split.parts[i]->bytes);
    check(part.bodySize <= PartReader::maxBodyBytes);
    check(part.bodyOffset + part.bodySize <= part.bytes.size());
    check(part.bytes.size() - (part.bodyOffset + part.bodySize) <= 2);  // the line end after it
    check(part.bytes.rfind("--frame", 0) == 0);
    // Each part is bytes of the output, in order (blank lines between parts
    // are all that is ever left out).
    std::size_t at = output.find(part.bytes, searchFrom);
    check(at != std::string_view::npos);
    searchFrom = at + part.bytes.size();
  }
  return 0;
}
