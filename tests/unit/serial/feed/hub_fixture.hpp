// What the tests of the port readers and their hub share: the service's
// io_context on a thread of its own, and feed clients joined through a hub.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serial/feed/reader_hub.hpp"

namespace velmora::testing {

using HubClock = std::chrono::steady_clock;

// The service's io_context, run by a thread of its own while the test
// lives, so that readers run as they do in the service.
class ServiceIo {
 public:
  ServiceIo() : thread_([this] { io_.run(); }) {}
  ~ServiceIo() {
    work_.reset();
    thread_.join();  // once every reader has closed its port
  }
  template <typename T>
  T run(Task<T> task) {
    return boost::asio::co_spawn(boost::asio::make_strand(io_), std::move(task),
                                 boost::asio::use_future)
        .get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  std::thread thread_;
};

inline ScaleRequest feedRequest(const std::string& port, std::string_view ask = {}) {
  ScaleRequest request{serialScales, "[SERIAL]", {}};
  request.query.port = port;
  for (const AskCommand& command : askCommands())
    if (command.name == ask) request.query.options = {false, command.weigh, &command};
  return request;
}

// A feed client joined to the reader of the port at `path`.
struct Feed {
  Feed(ServiceIo& io, ReaderHub& hub, const std::string& path, std::string_view ask = {})
      : request(feedRequest(path, ask)), port{path, path, true} {
    reader = io.run(hub.joinFeed(request, port, client)).reader;
    EXPECT_TRUE(reader);
  }
  ~Feed() {
    if (reader) reader->leave(client);
  }

  // The events that come within `wait`, until `count` have come.
  std::vector<std::string> events(std::size_t count,
                                  HubClock::duration wait = std::chrono::seconds(5)) {
    std::vector<std::string> got;
    const auto until = HubClock::now() + wait;
    while (got.size() < count && HubClock::now() < until) {
      if (SharedEvent event = reader->take(client))
        got.push_back(*event);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
  }

  ScaleRequest request;
  ChosenPort port;
  FeedClient client{"SERIAL"};
  std::shared_ptr<PortReader> reader;
};

inline void waitUntilRunning(const PortReader& reader) {
  for (auto until = HubClock::now() + std::chrono::seconds(5); HubClock::now() < until;) {
    if (reader.phase() == PortReader::Phase::running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  FAIL() << "the reader did not start";
}

}  // namespace velmora::testing
