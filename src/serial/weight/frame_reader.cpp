#include "serial/weight/frame_reader.hpp"

#include <algorithm>

#include "serial/weight/frame_cursor.hpp"

namespace velmora {
namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

FrameReader::FrameReader(Start start)
    : state_(start == Start::atBoundary ? State::between : State::unsynced) {}

std::vector<std::string> FrameReader::feed(std::string_view bytes) {
  std::size_t keep = std::min(bytes.size(), keptBytes - firstBytes_.size());
  firstBytes_.append(bytes.substr(0, keep));
  bytesReceived_ += bytes.size();

  std::vector<std::string> frames;
  for (char c : bytes) take(c, frames);
  return frames;
}

void FrameReader::markFrameBoundary() {
  partial_.clear();
  state_ = State::between;
  startInferred_ = true;
}

void FrameReader::notePause() {
  if (startInferred_ && state_ == State::line) dropFrameInProgress();
}

void FrameReader::dropFrameInProgress() {
  if (state_ == State::unsynced || state_ == State::between) return;
  partial_.clear();
  state_ = State::unsynced;
  startInferred_ = false;
}

void FrameReader::take(char c, std::vector<std::string>& frames) {
  // STX starts a frame wherever it comes.
  if (c == stx) return begin(State::stxFrame, c);

  switch (state_) {
    case State::unsynced:
      // Only a line end, STX or "=" shows where a frame starts.
      if (isLineEnd(c)) state_ = State::between;
      if (c == '=') begin(State::equalsFrame, c);
      return;
    case State::between:
      if (c == '=') return begin(State::equalsFrame, c);
      if (isLineEnd(c)) {
        startInferred_ = false;  // a boundary seen
        return;
      }
      begin(State::line, c);
      return;
    case State::line:
      if (!isLineEnd(c)) {
        append(c);
        return;
      }
      finish(frames);
      return;
    case State::stxFrame:
      if (append(c) && (isLineEnd(c) || c == etx)) finish(frames);
      return;
    case State::equalsFrame:
      if (c == '=') {
        finish(frames);
        return begin(State::equalsFrame, c);
      }
      // A line end inside shows this was no "=" frame but part of a line.
      if (isLineEnd(c)) {
        partial_.clear();
        state_ = State::between;
        return;
      }
      append(c);
      return;
  }
}

void FrameReader::begin(State state, char c) {
  partial_.assign(1, c);
  state_ = state;
  // A line begins at the boundary the reader is at; STX and "=" are a
  // frame's start in themselves.
  startInferred_ = startInferred_ && state == State::line;
}

bool FrameReader::append(char c) {
  if (partial_.size() == maxFrameBytes) {
    // Too long for any known frame: wait for the next boundary.
    partial_.clear();
    state_ = isLineEnd(c) ? State::between : State::unsynced;
    startInferred_ = false;
    return false;
  }
  partial_ += c;
  return true;
}

void FrameReader::finish(std::vector<std::string>& frames) {
  frames.push_back(std::move(partial_));
  partial_.clear();
  state_ = State::between;
  startInferred_ = false;
}

}  // namespace velmora
