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
#include <string>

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

 private:
  void forget(PortReader& reader);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<PortReader>> readers_;
  // The id of each port's last event, so that ids keep growing when a
  // port gets a new reader; only ports that gave events have one.
  std::map<std::string, std::uint64_t> lastIds_;
};

// The service's hub.
ReaderHub& readerHub();

// The 409 refusal, logged, of a request that asks the scale differently
// from the port's reader.
Error askConflict(const ScaleRequest& request, const PortReader& reader);

}  // namespace velmora
