// The running port readers of the service, one per port name as requested
// (a symlink and its target, or COM3 and com3, are two names: the second
// finds the port busy). The first feed client of a port makes its reader,
// later ones join it, and a read of a port that has a reader reads
// beside it instead of opening the port.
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

class ReaderHub {
 public:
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
    // opens the port itself.
    std::shared_ptr<PortReader> reader;
    // 409 when the reader asks the scale differently (with `checkAsk`).
    Error refusal;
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
  void forget(PortReader& reader);
  // Under mu_: the label the frames of `port` count under.
  const std::string& frameLabel(const std::string& port);
  // Under mu_: `frames` of `port` added to the counts under its label.
  void addFrames(std::map<std::string, PortReader::FrameCounts>& byLabel, const std::string& port,
                 const PortReader::FrameCounts& frames);

  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<PortReader>> readers_;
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
