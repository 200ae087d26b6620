#include "serial/feed/reader_hub.hpp"

#include <utility>

#include "core/log_value.hpp"
#include "core/logger.hpp"

namespace velmora {

Error askConflict(const ScaleRequest& request, const PortReader& reader) {
  std::string how = reader.ask() ? "that asks the scale with ?ask=" + std::string(reader.ask()->name)
                                 : "that does not ask the scale";
  std::string text = "Port " + reader.port().name + " is being read by a live feed " + how;
  logLine(request.logPrefix + " " + escapeLogValue(text));
  return Error::withStatus(409, text);
}

Task<ReaderHub::Joined> ReaderHub::joinFeed(const ScaleRequest& request, const ChosenPort& port,
                                            FeedClient& client) {
  const AskCommand* ask = request.query.options.command;
  for (;;) {
    std::shared_ptr<PortReader> reader;
    bool made = false;
    {
      std::lock_guard lock(mu_);
      auto found = readers_.find(port.name);
      if (found == readers_.end()) {
        auto last = lastIds_.find(port.name);
        reader = std::make_shared<PortReader>(request, port,
                                              last == lastIds_.end() ? 0 : last->second);
        reader->join(client, ask);
        readers_.emplace(port.name, reader);
        made = true;
      } else {
        reader = found->second;
        switch (reader->join(client, ask)) {
          case PortReader::Join::joined:
            co_return Joined{reader, {}};
          case PortReader::Join::asksDifferently:
            co_return Joined{nullptr, askConflict(request, *reader)};
          case PortReader::Join::ending:
            break;
        }
      }
    }
    if (made) {
      co_await reader->start(*this);
      co_return Joined{reader, {}};
    }
    if (!co_await reader->waitPast(PortReader::Phase::ending, client.wake)) co_return Joined{};
  }
}

Task<ReaderHub::Tapped> ReaderHub::tap(const ScaleRequest& request, const ChosenPort& port,
                                       LineTap& tap, bool checkAsk) {
  for (;;) {
    std::shared_ptr<PortReader> reader;
    PortReader::Attach attached;
    {
      std::lock_guard lock(mu_);
      auto found = readers_.find(port.name);
      // The read opens the port itself: without a reader, or while the
      // reader has lost the port (it tries again once the read is done).
      if (found == readers_.end()) co_return Tapped{nullptr, {}, OwnRead(*this, port.name)};
      reader = found->second;
      attached = reader->attach(tap, checkAsk, request.query.options.command);
      if (attached == PortReader::Attach::lost)
        co_return Tapped{nullptr, {}, OwnRead(*this, port.name)};
    }
    switch (attached) {
      case PortReader::Attach::attached:
        co_return Tapped{reader, {}, {}};
      case PortReader::Attach::asksDifferently:
        co_return Tapped{nullptr, askConflict(request, *reader), {}};
      case PortReader::Attach::lost:
        break;  // answered above
      case PortReader::Attach::opening:
        if (!co_await reader->waitOpened(tap.wake)) co_return Tapped{};
        break;
      case PortReader::Attach::ending:
        if (!co_await reader->waitPast(PortReader::Phase::ending, tap.wake)) co_return Tapped{};
        break;
    }
  }
}

ReaderHub::OwnRead::OwnRead(ReaderHub& hub, std::string port)
    : hub_(&hub), port_(std::move(port)) {
  ++hub.ownReads_[port_];  // the caller holds the hub's lock
}

ReaderHub::OwnRead::OwnRead(OwnRead&& other) noexcept
    : hub_(std::exchange(other.hub_, nullptr)), port_(std::move(other.port_)) {}

ReaderHub::OwnRead& ReaderHub::OwnRead::operator=(OwnRead&& other) noexcept {
  if (this != &other) {
    if (hub_) hub_->release(port_);
    hub_ = std::exchange(other.hub_, nullptr);
    port_ = std::move(other.port_);
  }
  return *this;
}

ReaderHub::OwnRead::~OwnRead() {
  if (hub_) hub_->release(port_);
}

void ReaderHub::release(const std::string& port) {
  std::lock_guard lock(mu_);
  auto held = ownReads_.find(port);
  if (held == ownReads_.end() || --held->second > 0) return;
  ownReads_.erase(held);
  auto found = readers_.find(port);
  if (found != readers_.end()) found->second->portFreed();
}

bool ReaderHub::mayOpen(PortReader& reader) {
  std::lock_guard lock(mu_);
  if (ownReads_.count(reader.port().name) > 0) return false;
  reader.beginOpen();
  return true;
}

void ReaderHub::forget(PortReader& reader) {
  std::lock_guard lock(mu_);
  auto found = readers_.find(reader.port().name);
  if (found != readers_.end() && found->second.get() == &reader) readers_.erase(found);
  if (reader.lastId() > 0) lastIds_[reader.port().name] = reader.lastId();
  addFrames(pastFrames_, reader.port().name, reader.frameCounts());
}

std::vector<PortReader::Facts> ReaderHub::readers() const {
  std::lock_guard lock(mu_);
  std::vector<PortReader::Facts> facts;
  for (const auto& [name, reader] : readers_) facts.push_back(reader->facts());
  return facts;
}

std::vector<ReaderHub::FrameCount> ReaderHub::frameCounts() {
  std::lock_guard lock(mu_);
  auto byLabel = pastFrames_;
  for (const auto& [name, reader] : readers_) addFrames(byLabel, name, reader->frameCounts());
  std::vector<FrameCount> counts;
  for (const auto& [label, formats] : byLabel)
    for (const auto& [format, count] : formats) counts.push_back({label, format, count});
  return counts;
}

void ReaderHub::addFrames(std::map<std::string, PortReader::FrameCounts>& byLabel,
                          const std::string& port, const PortReader::FrameCounts& frames) {
  if (frames.empty()) return;
  auto& counts = byLabel[frameLabel(port)];
  for (const auto& [format, count] : frames) counts[format] += count;
}

const std::string& ReaderHub::frameLabel(const std::string& port) {
  static const std::string other = otherPorts;
  if (labelledPorts_.count(port) == 0 && labelledPorts_.size() >= maxFramePorts) return other;
  return *labelledPorts_.insert(port).first;
}

ReaderHub& readerHub() {
  static ReaderHub hub;
  return hub;
}

}  // namespace velmora
