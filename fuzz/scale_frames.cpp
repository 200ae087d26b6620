// Scale output from outside, split into reads anywhere: the frames do not
// depend on where the reads split the bytes, every weight reported is made
// of digits found in the frame it names, and every reply is valid JSON.
//
// Input: one byte of flags (bit 0: stream starts at a frame boundary, bit 1:
// stability required), four bytes of read lengths (used in turn), then the
// bytes the scale sends.
#include <algorithm>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/weight/frame_reader.hpp"
#include "serial/weight/weight_choice.hpp"
#include "serial/weight/weight_formats.hpp"
#include "serial/weight/weight_reply.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The digits of a weight without leading and trailing zeros: what must
// appear in the frame.
std::string significantDigits(std::string_view weight) {
  std::string digits;
  for (char c : weight)
    if (c >= '0' && c <= '9') digits += c;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

void checkReading(const std::string& frame, const WeightReading& r) {
  check(r.frame == frame);
  check(!r.format.empty());
  check(std::none_of(r.unit.begin(), r.unit.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  if (r.overload) check(!r.weight);
  if (!r.weight) return;

  std::string packed;
  for (char c : frame)
    if (c != '.' && c != ' ') packed += c;
  std::string reversed(packed.rbegin(), packed.rend());
  std::string digits = significantDigits(*r.weight);
  check(packed.find(digits) != std::string::npos || reversed.find(digits) != std::string::npos);

  std::string json = weightReplyJson("SERIAL", "p", r, "t");
  boost::json::error_code ec;
  boost::json::value parsed = boost::json::parse(json, ec);
  check(!ec);
  const auto& weight = parsed.as_object().at("weight");
  check(weight.is_number());
  check(json.find("\"weight\":" + *r.weight + ",") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  auto start = (data[0] & 1) ? FrameReader::Start::atBoundary : FrameReader::Start::midStream;
  bool stable = data[0] & 2;
  const std::uint8_t* lengths = data + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 5), size - 5);

  FrameReader whole(start);
  std::vector<std::string> expected = whole.feed(bytes);

  FrameReader pieces(start);
  WeightChoice choice(stable, start);
  std::vector<std::string> frames;
  for (std::size_t at = 0, turn = 0; at < bytes.size(); ++turn) {
    std::size_t n = std::min<std::size_t>(1 + lengths[turn % 4] % 32, bytes.size() - at);
    std::string_view read = bytes.substr(at, n);
    auto more = pieces.feed(read);
    frames.insert(frames.end(), more.begin(), more.end());
    choice.feed(read);
    at += n;
  }
  check(frames == expected);
  check(pieces.bytesReceived() == bytes.size());
  check(pieces.firstBytes() == bytes.substr(0, FrameReader::keptBytes));

  for (const auto& frame : frames) {
    check(!frame.empty() && frame.size() <= FrameReader::maxFrameBytes);
    if (auto r = recogniseFrame(frame)) checkReading(frame, *r);
  }

  if (choice.answer()) {
    check(!stable || choice.answer()->stable == true);
    check(std::find(frames.begin(), frames.end(), choice.answer()->frame) != frames.end());
  } else if (auto reply = shortfallReply(choice)) {
    check(reply->status == 502 || reply->status == 504);
  } else {
    check(bytes.empty());
  }
  return 0;
}
