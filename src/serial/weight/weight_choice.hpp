// Picks the weight to answer with from what a scale has sent so far: the
// newest complete frame in a known format, or with stability required the
// newest one its format marks as stable.
#pragma once

#include <optional>
#include <string_view>

#include "serial/weight/frame_reader.hpp"
#include "serial/weight/weight_reading.hpp"

namespace velmora {

// Why the read time ended without an answer.
enum class WeightShortfall {
  noBytes,       // the scale sent nothing
  unrecognised,  // bytes, but no frame in a known format
  noStable,      // frames in a known format, none of them stable
};

class WeightChoice {
 public:
  // asked: the scale is asked for its weight (markAsked), and no frame that
  // began before it was first asked answers.
  WeightChoice(bool stableRequired, FrameReader::Start start, bool asked = false);

  // Takes the bytes of one read.
  void feed(std::string_view bytes);
  // See FrameReader::markFrameBoundary and FrameReader::notePause.
  void markFrameBoundary() { reader_.markFrameBoundary(); }
  void notePause() { reader_.notePause(); }
  // Tells the choice that the scale has just been asked. The first time,
  // the frame under way is dropped; frames from the next one on may answer.
  void markAsked();

  // The weight to answer with, once there is one. Each read that completes
  // a more recent suitable frame replaces it.
  const std::optional<WeightReading>& answer() const { return answer_; }

  // Whether any complete frame that may answer has arrived, recognised or
  // not.
  bool anyFrame() const { return anyFrame_; }

  // Meaningful while there is no answer.
  WeightShortfall shortfall() const;
  const FrameReader& reader() const { return reader_; }

 private:
  bool stableRequired_;
  // Until the scale is first asked, its frames are ones it sent by itself
  // before it was put the question: none answers.
  bool waitingForAsk_;
  FrameReader reader_;
  bool anyFrame_ = false;
  bool recognisedAny_ = false;
  std::optional<WeightReading> answer_;
};

}  // namespace velmora
