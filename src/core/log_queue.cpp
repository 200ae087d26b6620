#include "core/log_queue.hpp"

#include <system_error>
#include <utility>

namespace velmora {
namespace {

// How often the writer asks a console that stopped taking output again.
constexpr std::chrono::milliseconds consoleRetry{50};

// How long entries gather after the writer has written some, before it
// writes again. Meanwhile a push does not wake the writer, so requests
// that log in quick succession cost one wake-up per batch, not one each.
constexpr std::chrono::milliseconds gatherTime{2};

}  // namespace

std::string formatLogEntry(SystemTime at, std::string_view message) {
  std::string entry = formatLogStamp(at);
  entry += ' ';
  entry += message;
  if (entry.back() != '\n') entry += '\n';
  return entry;
}

std::string notShownLine(std::uint64_t count, bool inLogFile) {
  bool one = count == 1;
  std::string line = "Console output resumed: " + std::to_string(count) +
                     (one ? " log entry was" : " log entries were") + " not shown";
  if (inLogFile) line += one ? "; it is in the log file" : "; they are in the log file";
  return line;
}

LogQueue::LogQueue(LogOutputs outputs, std::size_t maxBytes)
    : maxBytes_(maxBytes), outputs_(std::move(outputs)) {
  try {
    writer_ = std::thread([this] { run(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // Without a thread of its own the logger still works, each push
    // writing its entry itself.
  }
}

LogQueue::~LogQueue() {
  if (!threaded_) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wakeWriter_.notify_one();
  writer_.join();
}

void LogQueue::push(std::string entry) { enqueue(Item{std::move(entry), std::nullopt}); }

bool LogQueue::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  std::uint64_t target = pushed_;
  return spaceOrDone_.wait_for(lock, limit,
                               [&] { return written_ >= target && !consoleBehind_; });
}

void LogQueue::setOutputs(LogOutputs outputs) {
  std::uint64_t switched = enqueue(Item{{}, std::move(outputs)});
  std::unique_lock lock(mu_);
  spaceOrDone_.wait(lock, [&] { return written_ >= switched; });
}

std::uint64_t LogQueue::enqueue(Item item) {
  std::unique_lock lock(mu_);
  if (!threaded_) {
    std::deque<Item> one;
    one.push_back(std::move(item));
    writeBatch(one);
    written_ = ++pushed_;
    return pushed_;
  }
  std::size_t size = item.entry.size();
  spaceOrDone_.wait(lock, [&] { return queue_.empty() || queuedBytes_ + size <= maxBytes_; });
  queue_.push_back(std::move(item));
  queuedBytes_ += size;
  if (writerWaiting_) wakeWriter_.notify_one();
  return ++pushed_;
}

void LogQueue::run() {
  std::unique_lock lock(mu_);
  auto ready = [&] { return !queue_.empty() || stopping_; };
  for (;;) {
    writerWaiting_ = true;
    // notShown_ is the writer's own, and this is the writer.
    if (notShown_ > 0 || consoleBehind_) {
      if (!wakeWriter_.wait_for(lock, consoleRetry, ready)) {
        writerWaiting_ = false;
        lock.unlock();
        bool behind = !catchUpConsole();
        lock.lock();
        consoleBehind_ = behind;
        spaceOrDone_.notify_all();
        continue;
      }
    } else {
      wakeWriter_.wait(lock, ready);
    }
    writerWaiting_ = false;
    if (queue_.empty()) return;  // stopping, and everything is written

    std::deque<Item> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    spaceOrDone_.notify_all();
    lock.unlock();
    bool behind = !writeBatch(batch);
    lock.lock();
    written_ += batch.size();
    consoleBehind_ = behind;
    spaceOrDone_.notify_all();
    wakeWriter_.wait_for(lock, gatherTime, [&] { return stopping_; });
  }
}

// Returns whether the console has shown everything it took.
bool LogQueue::writeBatch(std::deque<Item>& batch) {
  auto flushFile = [this] {
    if (outputs_.file && std::fflush(outputs_.file) != 0) std::clearerr(outputs_.file);
  };
  for (Item& item : batch) {
    if (item.outputs) {
      flushFile();
      outputs_ = std::move(*item.outputs);
      notShown_ = 0;
      continue;
    }
    show(item.entry);
    if (outputs_.file &&
        std::fwrite(item.entry.data(), 1, item.entry.size(), outputs_.file) != item.entry.size())
      std::clearerr(outputs_.file);
  }
  flushFile();
  return !outputs_.console || outputs_.console->flush();
}

void LogQueue::show(const std::string& entry) {
  if (!outputs_.console) return;
  if (!reportNotShown() || !outputs_.console->offer(entry)) ++notShown_;
}

// Returns whether the console has shown everything it took.
bool LogQueue::catchUpConsole() {
  if (!outputs_.console) return true;
  reportNotShown();
  return outputs_.console->flush();
}

// Offers the line about the entries the console did not show, if any;
// returns whether there is nothing (left) to report.
bool LogQueue::reportNotShown() {
  if (notShown_ == 0) return true;
  std::string line = notShownLine(notShown_, outputs_.file != nullptr);
  if (!outputs_.console->offer(formatLogEntry(std::chrono::system_clock::now(), line)))
    return false;
  notShown_ = 0;
  return true;
}

}  // namespace velmora
