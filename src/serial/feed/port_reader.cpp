#include "serial/feed/port_reader.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"
#include "serial/feed/feed_events.hpp"
#include "serial/scale_port.hpp"
#include "serial/weight/opened_line.hpp"
#include "serial/weight/weight_formats.hpp"
#include "serial/weight/weight_read.hpp"

namespace velmora {

namespace {

// How often a port that failed or went away is tried again.
constexpr std::chrono::seconds reopenInterval{1};
// An asked balance is asked again as soon as it has answered, but no
// sooner than this after the last ask.
constexpr std::chrono::milliseconds askAgainAfter{100};
// The longest a read waits when nothing else is due: the reader looks at
// its state at least this often.
constexpr std::chrono::seconds longestRead{10};

using Clock = std::chrono::steady_clock;

std::string now3339() { return formatRfc3339(std::chrono::system_clock::now()); }

template <typename T>
void removeFrom(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Keeps the reader alive while its run goes on without any client.
Task<void> keepingAlive(std::shared_ptr<PortReader> /*owner*/, Task<void> task) {
  co_await std::move(task);
}

// An event for clients of either source, made once for each source that
// is asked for.
template <typename Make>
class PerSource {
 public:
  explicit PerSource(Make make) : make_(std::move(make)) {}
  const SharedEvent& operator()(const std::string& source) {
    for (const auto& [made, event] : made_)
      if (made == source) return event;
    made_.emplace_back(source, std::make_shared<const std::string>(make_(source)));
    return made_.back().second;
  }

 private:
  Make make_;
  std::vector<std::pair<std::string, SharedEvent>> made_;
};

}  // namespace

std::string clientCountText(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " client" : " clients");
}

PortReader::PortReader(ScaleRequest request, ChosenPort port, std::uint64_t lastId)
    : request_(std::move(request)),
      port_(std::move(port)),
      ask_(request_.query.options.command),
      madeAt_(now3339()),
      lastId_(lastId) {}

Task<void> PortReader::start(Keeper& keeper) {
  co_await platform::startOnOwnStrand(keepingAlive(shared_from_this(), run(keeper)), stop_);
}

PortReader::Join PortReader::join(FeedClient& client, const AskCommand* ask) {
  std::lock_guard lock(mu_);
  if (phase_ == Phase::ending || phase_ == Phase::ended) return Join::ending;
  if (ask != ask_) return Join::asksDifferently;
  clients_.push_back(&client);
  served_ += 1;
  if (watch_.state() != LineState::none) sendState(&client);
  return Join::joined;
}

void PortReader::leave(FeedClient& client) {
  {
    std::lock_guard lock(mu_);
    removeFrom(clients_, &client);
  }
  stopIfNobody();
}

SharedEvent PortReader::take(FeedClient& client) {
  std::lock_guard lock(mu_);
  return client.events.pop();
}

PortReader::Attach PortReader::attach(LineTap& tap, bool checkAsk, const AskCommand* ask) {
  std::lock_guard lock(mu_);
  if (phase_ == Phase::opening) return Attach::opening;
  if (phase_ != Phase::running) return Attach::ending;
  if (checkAsk && ask != ask_) return Attach::asksDifferently;
  if (opening_) return Attach::opening;
  if (!portOpen_) return Attach::lost;
  tap.startsAtFrame = betweenFrames_;
  taps_.push_back(&tap);
  return Attach::attached;
}

void PortReader::detach(LineTap& tap) {
  {
    std::lock_guard lock(mu_);
    removeFrom(taps_, &tap);
  }
  stopIfNobody();
}

Task<PortReader::TapReads> PortReader::nextReads(LineTap& tap, Clock::time_point deadline) {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (!tap.reads.empty() || tap.lost) co_return TapReads{std::exchange(tap.reads, {}), tap.lost};
    }
    if (!co_await tap.wake.wait(deadline)) co_return TapReads{};
  }
}

template <typename Done>
Task<bool> PortReader::waitUntil(Done done, platform::WakeSignal& wake) {
  {
    std::lock_guard lock(mu_);
    phaseWaiters_.push_back(&wake);
  }
  bool held = true;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (done()) break;
    }
    if (!co_await wake.wait() && co_await platform::cancelRequested()) {
      held = false;
      break;
    }
  }
  std::lock_guard lock(mu_);
  removeFrom(phaseWaiters_, &wake);
  co_return held;
}

Task<bool> PortReader::waitPast(Phase phase, platform::WakeSignal& wake) {
  return waitUntil([this, phase] { return phase_ > phase; }, wake);
}

Task<bool> PortReader::waitOpened(platform::WakeSignal& wake) {
  return waitUntil([this] { return phase_ != Phase::opening && !opening_; }, wake);
}

void PortReader::beginOpen() {
  std::lock_guard lock(mu_);
  opening_ = true;
}

void PortReader::endOpen(bool open) {
  std::lock_guard lock(mu_);
  opening_ = false;
  portOpen_ = open;
  for (platform::WakeSignal* waiter : phaseWaiters_) waiter->notify();
}

void PortReader::portFreed() { portFree_.notify(); }

PortReader::Phase PortReader::phase() const {
  std::lock_guard lock(mu_);
  return phase_;
}

Error PortReader::openErr() const {
  std::lock_guard lock(mu_);
  return openErr_;
}

std::uint64_t PortReader::lastId() const {
  std::lock_guard lock(mu_);
  return lastId_;
}

std::size_t PortReader::clientCount() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

PortReader::FrameCounts PortReader::frameCounts() const {
  std::lock_guard lock(mu_);
  return frames_;
}

PortReader::Facts PortReader::facts() const {
  std::lock_guard lock(mu_);
  Facts facts;
  facts.port = port_.name;
  facts.clients = clients_.size();
  facts.state = phase_ == Phase::opening ? "opening" : std::string(lineStateName(watch_.state()));
  facts.since = madeAt_;
  return facts;
}

void PortReader::countFrames(std::string_view format, std::size_t n) {
  if (n == 0) return;
  auto found = frames_.find(format);
  if (found == frames_.end())
    frames_.emplace(std::string(format), n);
  else
    found->second += n;
}

void PortReader::stopIfNobody() {
  {
    std::lock_guard lock(mu_);
    if (!clients_.empty() || !taps_.empty()) return;
    if (phase_ == Phase::opening || phase_ == Phase::running) setPhase(Phase::ending);
  }
  stop_.cancel();
}

void PortReader::setPhase(Phase phase) {
  phase_ = phase;
  for (FeedClient* client : clients_) client->wake.notify();
  for (LineTap* tap : taps_) tap->wake.notify();
  for (platform::WakeSignal* waiter : phaseWaiters_) waiter->notify();
}

Task<Result<std::unique_ptr<platform::SerialLine>>> PortReader::openFirst(Keeper& keeper) {
  while (!keeper.mayOpen(*this)) {
    if (!co_await portFree_.wait() && co_await platform::cancelRequested())
      co_return Result<std::unique_ptr<platform::SerialLine>>{};
  }
  logOpening(request_, port_);
  auto opened = co_await platform::openSerialLine(port_.name, serialBaudRate);
  endOpen(!opened.err);
  co_return opened;
}

Task<void> PortReader::run(Keeper& keeper) {
  const std::string& prefix = request_.logPrefix;
  auto opened = co_await openFirst(keeper);
  std::unique_ptr<platform::SerialLine> line;
  if (opened.err) {
    std::lock_guard lock(mu_);
    openErr_ = opened.err;
    setPhase(Phase::ending);
  } else if (opened.value) {
    line = std::move(opened.value);
    logLine(prefix + " Successfully opened port: " + port_.loggedName);
    logLine(prefix + " Reader of port " + port_.loggedName + " started" +
            (ask_ ? " asking with ?ask=" + std::string(ask_->name) : ""));
    std::lock_guard lock(mu_);
    if (phase_ == Phase::opening) setPhase(Phase::running);
  }
  const bool served = line != nullptr;
  while (line) {
    Error err = co_await readLine(*line);
    line.reset();  // closed, its settings given back
    endOpen(false);
    if (stopping()) break;
    publishLoss(err);
    logLine(prefix + " Port " + port_.loggedName + " lost: " + err.message() +
            "; opening it again every " + formatDuration(reopenInterval));
    line = co_await reopen(keeper);
  }

  keeper.forget(*this);
  std::size_t clients = 0;
  {
    std::lock_guard lock(mu_);
    clients = served_;
    setPhase(Phase::ended);
  }
  if (served) {
    logLine(prefix + " Reader of port " + port_.loggedName + " closed after serving " +
            clientCountText(clients));
  }
}

Task<std::unique_ptr<platform::SerialLine>> PortReader::reopen(Keeper& keeper) {
  for (;;) {
    if (!co_await platform::sleepFor(reopenInterval) || stopping()) co_return nullptr;
    // A read of the service's own holds the port: its turn comes first.
    if (!keeper.mayOpen(*this)) continue;
    auto opened = co_await platform::openSerialLine(port_.name, serialBaudRate);
    endOpen(!opened.err);
    if (!opened.err) co_return std::move(opened.value);
  }
}

Task<Error> PortReader::readLine(platform::SerialLine& line) {
  if (Error err = line.discardInput()) co_return err;
  Clock::time_point now = Clock::now();
  OpenedLine timing(now);
  FrameReader frames(FrameReader::Start::midStream);
  {
    std::lock_guard lock(mu_);
    watch_.opened(now);
    betweenFrames_ = false;
  }
  // Asked, the scale is first asked once the line has been heard for
  // frameGap, as a weight read asks it; a frame begun before that is
  // dropped, and the ones that follow are its answers.
  bool waitingForAsk = ask_ != nullptr;
  Clock::time_point lastAsk;
  Clock::time_point nextAsk = now + frameGap;
  std::string buf(readBufferSize, '\0');
  for (;;) {
    if (ask_ && Clock::now() >= nextAsk) {
      if (Error err = co_await line.write(ask_->weigh, askInterval)) co_return err;
      if (std::exchange(waitingForAsk, false)) frames.dropFrameInProgress();
      lastAsk = Clock::now();
      nextAsk = lastAsk + askInterval;
    }
    now = Clock::now();
    Clock::time_point until;
    {
      std::lock_guard lock(mu_);
      until = watch_.nextChange();
    }
    until = std::min(until, now + longestRead);
    if (ask_) until = std::min(until, nextAsk);
    until = std::max(timing.readUntil(until), now + std::chrono::milliseconds(1));
    auto read = co_await line.read(buf.data(), buf.size(),
                                   std::chrono::ceil<std::chrono::milliseconds>(until - now));
    if (stopping()) co_return Error();
    if (read.err) co_return read.err;
    now = Clock::now();
    if (read.timedOut) {
      if (timing.quietShown(now)) frames.markFrameBoundary();
      publishTick();
      continue;
    }
    if (read.count == 0) co_return Error(errLineHungUp);
    if (timing.pausedBefore(now)) frames.notePause();
    std::string_view bytes(buf.data(), read.count);
    std::vector<std::string> cut = frames.feed(bytes);
    if (waitingForAsk) cut.clear();
    // An answer came: the balance is asked again soon.
    if (ask_ && !cut.empty()) nextAsk = std::min(nextAsk, lastAsk + askAgainAfter);
    publishRead(bytes, cut, frames.betweenFrames());
  }
}

void PortReader::publishRead(std::string_view bytes, const std::vector<std::string>& frames,
                             bool betweenFrames) {
  std::vector<WeightReading> readings;
  for (const std::string& frame : frames)
    if (auto reading = recogniseFrame(frame)) readings.push_back(std::move(*reading));
  const std::string timestamp = readings.empty() ? std::string() : now3339();

  std::lock_guard lock(mu_);
  for (const WeightReading& reading : readings) countFrames(reading.format, 1);
  countFrames("unrecognised", frames.size() - readings.size());
  LineState before = watch_.state();
  if (watch_.heard(bytes, !readings.empty(), Clock::now())) {
    sendState();
    if (before == LineState::lost) {
      logLine(request_.logPrefix + " Port " + port_.loggedName + " is reading again");
    }
  }
  for (const WeightReading& reading : readings) sendWeight(reading, timestamp);
  for (LineTap* tap : taps_) {
    tap->reads.emplace_back(bytes);
    tap->wake.notify();
  }
  betweenFrames_ = betweenFrames;
}

void PortReader::publishLoss(const Error& err) {
  std::lock_guard lock(mu_);
  if (watch_.lose(err)) sendState();
  for (LineTap* tap : taps_) {
    tap->lost = err;
    tap->wake.notify();
  }
}

void PortReader::publishTick() {
  std::lock_guard lock(mu_);
  if (watch_.tick(Clock::now())) sendState();
}

void PortReader::sendState(FeedClient* only) {
  if (!only) stateAt_ = now3339();
  PerSource event([this](const std::string& source) {
    return stateEvent(source, port_.name, watch_, stateAt_);
  });
  if (only) {
    only->events.push(event(only->source));
    only->wake.notify();
    return;
  }
  for (FeedClient* client : clients_) {
    client->events.push(event(client->source));
    client->wake.notify();
  }
}

void PortReader::sendWeight(const WeightReading& reading, const std::string& timestamp) {
  const std::uint64_t id = ++lastId_;
  PerSource event([&](const std::string& source) {
    return weightEvent(source, port_.name, reading, timestamp, id);
  });
  for (FeedClient* client : clients_) {
    client->events.push(event(client->source));
    client->wake.notify();
  }
}

}  // namespace velmora
