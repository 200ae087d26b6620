// Log entries on their way out: a bounded queue in front of one writer
// thread, so that logging never waits for the console. Each entry goes to
// the console first and then to the log file. The file gets every entry;
// the console gets what it takes: while it takes nothing (a pipe nobody
// reads, a terminal that is full, a console window in selection mode) its
// entries are dropped and counted, and once it takes output again one line
// says how many it did not show. A producer waits only when the queue is
// full because the file can't keep up. The writer works in batches: once it
// has written some entries, the next ones gather for a moment before it
// writes again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/clock.hpp"
#include "platform/console.hpp"

namespace velmora {

struct LogOutputs {
  std::unique_ptr<platform::ConsoleOutput> console;  // null: no console
  std::FILE* file = nullptr;                         // null: no log file; stays the caller's
};

// One entry: "YYYY/MM/DD HH:MM:SS message", with a line break added unless
// the message ends with one.
std::string formatLogEntry(SystemTime at, std::string_view message);

// The console's line about the entries it did not show.
std::string notShownLine(std::uint64_t count, bool inLogFile);

class LogQueue {
 public:
  static constexpr std::size_t defaultMaxBytes = 1 << 20;

  explicit LogQueue(LogOutputs outputs, std::size_t maxBytes = defaultMaxBytes);
  // Writes out what is queued, then ends the writer.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Queues one entry, already formatted; waits only while the queue is full.
  void push(std::string entry);

  // Waits until every entry pushed so far is in the file and the console
  // has shown what it took, or `limit` has passed; true in the first case.
  bool flush(std::chrono::milliseconds limit);

  // Entries pushed from now on go to `outputs`; returns once the writer
  // has let go of the old ones, which the caller may then close.
  void setOutputs(LogOutputs outputs);

 private:
  struct Item {
    std::string entry;
    std::optional<LogOutputs> outputs;  // set: switch to these outputs
  };

  void run();
  std::uint64_t enqueue(Item item);
  bool writeBatch(std::deque<Item>& batch);
  void show(const std::string& entry);
  bool catchUpConsole();
  bool reportNotShown();

  const std::size_t maxBytes_;

  std::mutex mu_;  // guards the fields up to the writer's own
  std::condition_variable wakeWriter_, spaceOrDone_;
  std::deque<Item> queue_;
  std::size_t queuedBytes_ = 0;
  std::uint64_t pushed_ = 0, written_ = 0;
  bool consoleBehind_ = false;  // the console holds back part of what it took
  bool writerWaiting_ = false;  // the writer waits to be woken for new entries
  bool stopping_ = false;
  bool threaded_ = false;  // false: no writer thread could be had; push writes itself

  // The writer's own (only the writer, or a push while unthreaded, uses them).
  LogOutputs outputs_;
  std::uint64_t notShown_ = 0;

  std::thread writer_;
};

}  // namespace velmora
