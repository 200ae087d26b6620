// The running port readers of the service, one per port name as requested
// (a symlink and its target, or COM3 and com3, are two names: the second
// finds the port busy). The first feed client of a port makes its reader,
// later ones join it, and a read of a port that has a reader reads
// beside it instead of opening the port.
//
// The hub also knows who of the service holds each port name: its reader,
// or reads that open the port for themselves (no reader runs, or the
// reader has lost the port). The two take turns instead of finding each
// other busy: a new reader opens the port once those reads are done, a
// lost reader does not try the port again while one holds it, and a read
// that comes while a reader opens the port waits for the open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "serial/feed/port_reader.hpp"

namespace velmora {

class ReaderHub : private PortReader::Keeper {
 public:
  // A read's hold on a port it opens for itself; let go when destroyed.
  class OwnRead {
   public:
    OwnRead() = default;
    OwnRead(OwnRead&& other) noexcept;
    OwnRead& operator=(OwnRead&& other) noexcept;
    ~OwnRead();
    explicit operator bool() const { return hub_ != nullptr; }

   private:
    friend class ReaderHub;
    // Taken by the hub, under its lock.
    OwnRead(ReaderHub& hub, std::string port);

    ReaderHub* hub_ = nullptr;
    std::string port_;
  };

  struct Joined {
    std::shared_ptr<PortReader> reader;  // none: refused, or the client left meanwhile
    Error refusal;                       // 409 when the reader asks the scale differently
  };
  // Joins `client` to the reader of the port, or makes and starts one. A
  // reader that is closing the port is waited out first.
  Task<Joined> joinFeed(const ScaleRequest& request, const ChosenPort& port, FeedClient& client);

  struct Tapped {
    // The reader the tap is attached to; none without a refusal when no
    // reader runs (also once one that was opening failed, or one that was
    // closing is done) or the reader has lost the port: the read then
    // opens the port itself, under `own`.
    std::shared_ptr<PortReader> reader;
    // 409 when the reader asks the scale differently (with `checkAsk`).
    Error refusal;
    // The read's hold on the port while it opens it itself: kept until the
    // port is closed again.
    OwnRead own;
  };
  // Attaches `tap` to the running reader of the port, if there is one.
  Task<Tapped> tap(const ScaleRequest& request, const ChosenPort& port, LineTap& tap,
                   bool checkAsk);

  // The running readers, each read under its own lock; no port is touched.
  std::vector<PortReader::Facts> readers() const;

  // Frames read, by port and format, over the service's life: those of the
  // running readers and of the ones gone. A port has a label of its own
  // once frames came from it, up to maxFramePorts ports; the frames of any
  // further port count under otherPorts, so that requests for ever new
  // port names cannot grow the set of labels.
  static constexpr std::size_t maxFramePorts = 32;
  static constexpr const char* otherPorts = "other";
  struct FrameCount {
    std::string port;
    std::string format;
    std::uint64_t count = 0;
  };
  std::vector<FrameCount> frameCounts();

 private:
  // PortReader::Keeper
  bool mayOpen(PortReader& reader) override;
  void forget(PortReader& reader) override;
  // An OwnRead of `port` lets go.
  void release(const std::string& port);

  // Under mu_: the label the frames of `port` count under.
  const std::string& frameLabel(const std::string& port);
  // Under mu_: `frames` of `port` added to the counts under its label.
  void addFrames(std::map<std::string, PortReader::FrameCounts>& byLabel, const std::string& port,
                 const PortReader::FrameCounts& frames);

  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<PortReader>> readers_;
  // How many of the service's own reads hold each port (none: not there).
  std::map<std::string, std::size_t> ownReads_;
  // The id of each port's last event, so that ids keep growing when a
  // port gets a new reader; only ports that gave events have one.
  std::map<std::string, std::uint64_t> lastIds_;
  // The ports with a label of their own, and the frames of readers gone,
  // by label.
  std::set<std::string> labelledPorts_;
  std::map<std::string, PortReader::FrameCounts> pastFrames_;
};

// The service's hub.
ReaderHub& readerHub();

// The 409 refusal, logged, of a request that asks the scale differently
// from the port's reader.
Error askConflict(const ScaleRequest& request, const PortReader& reader);

}  // namespace velmora
