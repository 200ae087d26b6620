#include "serial/weight/weight_choice.hpp"

#include "serial/weight/weight_formats.hpp"

namespace velmora {

WeightChoice::WeightChoice(bool stableRequired, FrameReader::Start start, bool asked)
    : stableRequired_(stableRequired), waitingForAsk_(asked), reader_(start) {}

void WeightChoice::feed(std::string_view bytes) {
  for (const auto& frame : reader_.feed(bytes)) {
    if (waitingForAsk_) continue;
    anyFrame_ = true;
    auto reading = recogniseFrame(frame);
    if (!reading) continue;
    recognisedAny_ = true;
    if (!stableRequired_ || reading->stable == true) answer_ = std::move(reading);
  }
}

void WeightChoice::markAsked() {
  if (!waitingForAsk_) return;
  waitingForAsk_ = false;
  reader_.dropFrameInProgress();
}

WeightShortfall WeightChoice::shortfall() const {
  if (reader_.bytesReceived() == 0) return WeightShortfall::noBytes;
  return recognisedAny_ ? WeightShortfall::noStable : WeightShortfall::unrecognised;
}

}  // namespace velmora
