// One port's reader, shared by everything that reads the port while a live
// feed does. It opens the port once, reads it on a strand of its own and
// hands out what it reads without ever waiting for a client: feed clients
// get events (a weight for every frame in a known format, the line's state
// when it changes), and reads beside the feed ("taps": a /serial or a
// /serial/weight) get the bytes of every read after they came. When the
// port fails or goes away it tries to open it again every second; it
// closes the port as soon as the last client has left.
//
// Clients join and leave from their own strands; everything they share
// with the reader is guarded by its lock, and they are woken through their
// WakeSignal, never waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "platform/serial_device.hpp"
#include "platform/wake_signal.hpp"
#include "serial/feed/event_queue.hpp"
#include "serial/feed/line_watch.hpp"
#include "serial/scale_request.hpp"
#include "serial/weight/frame_reader.hpp"
#include "serial/weight/weight_reading.hpp"

namespace velmora {

// A client of a live feed.
struct FeedClient {
  explicit FeedClient(std::string source) : source(std::move(source)) {}
  const std::string source;   // "SERIAL" or "USB", as its events say
  platform::WakeSignal wake;  // an event came, or the reader's phase changed
  EventQueue events;          // guarded by the reader
};

// A read beside a live feed.
struct LineTap {
  platform::WakeSignal wake;  // bytes came, the line was lost, or the phase changed
  // Guarded by the reader:
  bool startsAtFrame = false;     // the reader was between frames when it came
  std::deque<std::string> reads;  // the bytes of each read since then, oldest first
  Error lost;                     // the line failed since
};

class PortReader : public std::enable_shared_from_this<PortReader> {
 public:
  // Whoever keeps the reader (its hub), which knows who else holds the
  // port: the service's own reads open a port that has no reader, or whose
  // reader has lost it, for themselves.
  class Keeper {
   public:
    // Whether the reader may open its port now: none of the service's own
    // reads holds it. When it may, reads that come meanwhile wait for the
    // open (see beginOpen()).
    virtual bool mayOpen(PortReader& reader) = 0;
    // The port is closed for good: the reader is gone from its keeper.
    virtual void forget(PortReader& reader) = 0;

   protected:
    ~Keeper() = default;
  };

  enum class Phase {
    opening,  // the first open is under way
    running,  // the port is open, or being opened again
    ending,   // the last client has left, or the first open failed: the port is closing
    ended,    // the port is closed and the reader gone from its hub
  };

  // `request` is the feed request that makes the reader: its log tag, and
  // how the scale is asked. `lastId` is the id of the port's last event.
  PortReader(ScaleRequest request, ChosenPort port, std::uint64_t lastId);
  PortReader(const PortReader&) = delete;
  PortReader& operator=(const PortReader&) = delete;

  // Opens the port, once `keeper` lets it, and reads it on a strand of its
  // own until the last client has left; returns at once. The keeper's
  // forget() runs once the port is closed, before anyone waiting for the
  // end is woken. `keeper` must outlive the reader's run.
  Task<void> start(Keeper& keeper);

  const ChosenPort& port() const { return port_; }
  // How the scale is asked; none when it is not.
  const AskCommand* ask() const { return ask_; }

  enum class Join { joined, asksDifferently, ending };
  // Adds a feed client that asks the scale with `ask` (none: not at all),
  // with the line's state as its first event when there is one to tell.
  Join join(FeedClient& client, const AskCommand* ask);
  // Takes the client out (before it goes away). When nobody is left, the
  // port closes at once.
  void leave(FeedClient& client);
  // The oldest event waiting for the client, taken; none when there is none.
  SharedEvent take(FeedClient& client);

  // lost: the port is lost and not being opened again right now, so the
  // read may open it itself; opening: the port is being opened (first or
  // again), see waitOpened().
  enum class Attach { attached, asksDifferently, lost, opening, ending };
  // Adds a read that gets every read's bytes from now on. With
  // `checkAsk`, one that asks with `ask` (none: not at all); a plain read
  // of bytes asks nothing of the scale and goes with any reader.
  Attach attach(LineTap& tap, bool checkAsk, const AskCommand* ask);
  // Takes the read out (before it goes away); see leave().
  void detach(LineTap& tap);

  struct TapReads {
    std::deque<std::string> reads;  // the bytes of each read, oldest first
    Error lost;                     // the line failed
  };
  // Waits for what comes for `tap`: the reads since the last call (taken)
  // or the line's failure; nothing once `deadline` has passed or the
  // awaiting coroutine is cancelled.
  Task<TapReads> nextReads(LineTap& tap, std::chrono::steady_clock::time_point deadline);

  // Waits until the reader is past `phase` (true), or the awaiting
  // coroutine is cancelled (false). `wake` is the waiter's own signal.
  Task<bool> waitPast(Phase phase, platform::WakeSignal& wake);
  // The same, until no open of the port is under way.
  Task<bool> waitOpened(platform::WakeSignal& wake);

  // For the keeper, under its lock, when it lets the reader open the port:
  // until the open is done, attach() answers `opening`.
  void beginOpen();
  // For the keeper: the service's own reads have let go of the port, so a
  // reader that waits to open it may try.
  void portFreed();
  Phase phase() const;
  // Why the first open failed, once the reader is ending because of it.
  Error openErr() const;
  std::uint64_t lastId() const;
  std::size_t clientCount() const;

  // The frames the reader cut from the line over its life, by the name of
  // the format that recognised them ("unrecognised" for the others). The
  // formats are the service's own few, so the map stays small.
  using FrameCounts = std::map<std::string, std::uint64_t, std::less<>>;
  FrameCounts frameCounts() const;

  // What /status tells of a running reader.
  struct Facts {
    std::string port;  // as requested
    std::size_t clients = 0;
    // "opening" until the port first opens, then the line's state, or
    // "none" before it has one.
    std::string state;
    std::string since;  // when the reader was made
  };
  Facts facts() const;

 private:
  Task<void> run(Keeper& keeper);
  // Opens the port once the keeper lets it (waiting for the service's own
  // reads to let go); an empty result without error once the reader stops.
  Task<Result<std::unique_ptr<platform::SerialLine>>> openFirst(Keeper& keeper);
  // Ends an open begun with beginOpen(): `open` tells whether the port is
  // open now.
  void endOpen(bool open);
  // Reads the open line until it fails (its error) or the reader stops.
  Task<Error> readLine(platform::SerialLine& line);
  // Opens the port again every second, skipping a second while one of the
  // service's own reads holds it; none once the reader stops.
  Task<std::unique_ptr<platform::SerialLine>> reopen(Keeper& keeper);
  // Waits until `done()`, called under mu_, holds; see waitPast().
  template <typename Done>
  Task<bool> waitUntil(Done done, platform::WakeSignal& wake);
  // The frames one read completed (oldest first, none before the scale
  // was first asked, when it is asked), with the bytes of the read.
  void publishRead(std::string_view bytes, const std::vector<std::string>& frames,
                   bool betweenFrames);
  void publishLoss(const Error& err);
  void publishTick();
  // Under mu_: the state's event to each client, or to `only`.
  void sendState(FeedClient* only = nullptr);
  void sendWeight(const WeightReading& reading, const std::string& timestamp);
  // Under mu_: `n` frames more of `format`.
  void countFrames(std::string_view format, std::size_t n);
  void setPhase(Phase phase);
  bool stopping() const { return stop_.cancelled(); }
  void stopIfNobody();

  const ScaleRequest request_;
  const ChosenPort port_;
  const AskCommand* const ask_;
  const std::string madeAt_;
  CancelToken stop_;
  platform::WakeSignal portFree_;  // the service's own reads let go of the port

  mutable std::mutex mu_;
  Phase phase_ = Phase::opening;
  bool opening_ = false;    // an open of the port is under way
  bool portOpen_ = false;   // the port is open
  Error openErr_;
  std::vector<FeedClient*> clients_;
  std::vector<LineTap*> taps_;
  std::vector<platform::WakeSignal*> phaseWaiters_;
  std::size_t served_ = 0;  // feed clients that joined, over the reader's life
  std::uint64_t lastId_;
  LineWatch watch_;
  std::string stateAt_;  // when the state last changed
  bool betweenFrames_ = false;
  FrameCounts frames_;
};

// "1 client", "2 clients", for log lines.
std::string clientCountText(std::size_t n);

// Takes a feed client or a tap out of its reader when it goes, however the
// request ends.
class LeavesReader {
 public:
  LeavesReader(PortReader& reader, FeedClient& client)
      : leave_([&reader, &client] { reader.leave(client); }) {}
  LeavesReader(PortReader& reader, LineTap& tap) : leave_([&reader, &tap] { reader.detach(tap); }) {}
  ~LeavesReader() { leave_(); }
  LeavesReader(const LeavesReader&) = delete;
  LeavesReader& operator=(const LeavesReader&) = delete;

 private:
  std::function<void()> leave_;
};

}  // namespace velmora
