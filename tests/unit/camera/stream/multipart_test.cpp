#include "camera/stream/multipart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

std::string part(const std::string& body, const std::string& headers = "") {
  return "--frame\r\nContent-Type: image/jpeg\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

struct ReadParts {
  std::vector<std::string> parts;
  std::vector<std::string> bodies;
  PartReader::State state;
};

// Feeds `output` in pieces of `piece` bytes (0: all at once).
ReadParts readAll(const std::string& output, std::size_t piece) {
  PartReader reader;
  std::vector<SharedPart> parts;
  PartReader::State state = PartReader::State::reading;
  if (piece == 0) piece = output.size() + 1;
  for (std::size_t at = 0; at < output.size(); at += piece) {
    state = reader.feed(std::string_view(output).substr(at, piece), parts);
  }
  ReadParts out{{}, {}, state};
  for (const auto& p : parts) {
    out.parts.push_back(p->bytes);
    out.bodies.emplace_back(p->body());
  }
  return out;
}

struct Case {
  const char* name;
  std::string output;
  std::vector<std::string> bodies;  // of the whole parts, in order
  PartReader::State state;
};

using S = PartReader::State;

const std::string jpegA = "\xFF\xD8 first \r\n--frame\r\n inside \xFF\xD9";
const std::string jpegB(3000, '\xAB');

std::vector<Case> cases() {
  return {
      {"two parts", part(jpegA) + part(jpegB), {jpegA, jpegB}, S::reading},
      {"lower-case header names, as ffmpeg writes them",
       "--frame\r\nContent-type: image/jpeg\r\nContent-length: 3\r\n\r\nabc\r\n", {"abc"},
       S::reading},
      {"other headers are kept", part("xyz", "X-Extra: 1\r\n"), {"xyz"}, S::reading},
      {"blank lines between parts", part("a") + "\r\n\r\n" + part("b"), {"a", "b"}, S::reading},
      {"bare line feeds", "--frame\nContent-Length: 2\n\nab\n", {"ab"}, S::reading},
      {"an empty picture", part(""), {""}, S::reading},
      {"the closing boundary ends it", part("a") + "--frame--\r\ngarbage", {"a"}, S::ended},
      {"a part not yet complete", part("a") + part("bcdef").substr(0, 40), {"a"}, S::reading},
      {"no length", "--frame\r\nContent-Type: image/jpeg\r\n\r\nabc\r\n", {}, S::broken},
      {"two lengths", part("abc", "Content-Length: 3\r\n"), {}, S::broken},
      {"a length that is no number", "--frame\r\nContent-Length: 3x\r\n\r\nabc\r\n", {},
       S::broken},
      {"a negative length", "--frame\r\nContent-Length: -3\r\n\r\nabc\r\n", {}, S::broken},
      {"a length beyond the limit", "--frame\r\nContent-Length: 999999999\r\n\r\n", {},
       S::broken},
      {"another boundary", "--other\r\n" + part("a"), {}, S::broken},
      {"bytes before the first boundary", "noise" + part("a"), {}, S::broken},
      {"a body longer than its length", part("a") + "--frame\r\nContent-Length: 1\r\n\r\nab\r\n",
       {"a"}, S::broken},
      {"a header line without a colon", "--frame\r\nnonsense\r\nContent-Length: 1\r\n\r\na\r\n",
       {}, S::broken},
      {"header lines that never end", "--frame\r\n" + std::string(5000, 'h'), {}, S::broken},
  };
}

TEST(PartReaderTest, WholePartsWhereverTheOutputIsSplit) {
  for (const Case& c : cases()) {
    for (std::size_t piece : {0, 1, 2, 3, 7, 64, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ReadParts out = readAll(c.output, piece);
      EXPECT_EQ(out.bodies, c.bodies);
      EXPECT_EQ(out.state, c.state);
    }
  }
}

TEST(PartReaderTest, PartsAreTheBytesAsWritten) {
  std::string output = part(jpegA) + "\r\n" + part(jpegB, "X-Extra: 1\r\n");
  ReadParts out = readAll(output, 5);
  ASSERT_EQ(out.parts.size(), 2u);
  EXPECT_EQ(out.parts[0], part(jpegA));
  EXPECT_EQ(out.parts[1], part(jpegB, "X-Extra: 1\r\n"));
}

TEST(PartReaderTest, BrokenStaysBroken) {
  PartReader reader;
  std::vector<SharedPart> parts;
  EXPECT_EQ(reader.feed("junk\r\n", parts), S::broken);
  EXPECT_EQ(reader.feed(part("a"), parts), S::broken);
  EXPECT_TRUE(parts.empty());
  EXPECT_FALSE(reader.midPart());
}

// The sample stream's parts are read as ffmpeg's are.
TEST(JpegPart, IsReadBackAsOneWholePart) {
  for (const std::string& jpeg : {jpegA, jpegB, std::string()}) {
    ReadParts out = readAll(jpegPart(jpeg), 7);
    EXPECT_EQ(out.parts, std::vector<std::string>{jpegPart(jpeg)});
    EXPECT_EQ(out.bodies, std::vector<std::string>{jpeg});
    EXPECT_EQ(out.state, S::reading);
  }
}

// A part's bytes serve a later part only once nobody holds it: a viewer
// still sending a picture sends it unchanged.
TEST(PartReaderTest, APartLetGoLendsItsBytesToALaterOne) {
  PartReader reader;
  std::vector<SharedPart> parts;
  reader.feed(part(jpegB), parts);
  SharedPart held = parts.front();
  parts.clear();
  reader.feed(part(std::string(3000, 'x')) + part(std::string(2990, 'y')), parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(held->bytes, part(jpegB));
  EXPECT_NE(parts[0]->bytes.data(), held->bytes.data());
  EXPECT_NE(parts[1]->bytes.data(), held->bytes.data());

  // The buffer let go last serves a part of its size.
  const char* lastLetGo = parts[1]->bytes.data();
  held.reset();
  parts.clear();
  reader.feed(part(std::string(2990, 'z')), parts);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->bytes, part(std::string(2990, 'z')));
  EXPECT_EQ(parts[0]->bytes.data(), lastLetGo);
}

}  // namespace
}  // namespace velmora
