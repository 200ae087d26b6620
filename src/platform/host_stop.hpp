// The order of a stop asked for from outside the program (a signal, a
// console event, the service manager), shared by the hosts of
// service_host.hpp. The first request fires the program's stop token and
// gives the program a few seconds to return; a second request, or those
// seconds passing first, ends the process at once through `forcedEnd`.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "base/cancel.hpp"

namespace velmora::platform {

// How long an orderly stop may take before the process is ended anyway.
inline constexpr std::chrono::seconds stopDeadline{4};

class HostStop {
 public:
  // `forcedEnd` ends the process and never returns (it runs at most once,
  // and never after returned()).
  HostStop(CancelToken stop, std::function<void()> forcedEnd,
           std::chrono::milliseconds deadline = stopDeadline);

  // Whether a stop was asked for already.
  bool begun() const;
  // The first call fires the stop token (its callbacks run here) and starts
  // the deadline; it returns true. Later calls do nothing and return false.
  bool begin() const;
  // Ends the process now, unless the program has returned already.
  void force() const;
  // A stop request that insists: the first begins the stop, a later one
  // forces the end (a second Ctrl+C, a second SIGTERM).
  void request() const;

  // The program has returned: nothing forces an end from now on. While a
  // forced end is under way, this waits for it (the process ends).
  void returned() const;
  // Waits until returned() or until `timeout` passes; true when returned.
  bool waitReturned(std::chrono::milliseconds timeout) const;

 private:
  struct State {
    CancelToken stop;
    std::function<void()> forcedEnd;
    std::chrono::milliseconds deadline;
    CancelToken done;  // fired by returned()
    std::atomic<bool> begun{false};
    std::mutex mu;  // held by a forced end and by returned(), guards:
    bool hasReturned = false;
    bool forced = false;
  };
  static void watchDeadline(const std::shared_ptr<State>& state);
  static void forceEnd(State& state);
  std::shared_ptr<State> state_;
};

}  // namespace velmora::platform
