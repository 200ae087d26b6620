#include "core/blocking_reply.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/offload_blocking.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;

// Passes everything to the connection's writer; a blocking flush runs the
// writer's flush on the connection's executor.
class ThreadWriter : public BlockingWriter {
 public:
  ThreadWriter(ResponseWriter& writer, asio::any_io_executor executor)
      : writer_(writer), executor_(std::move(executor)) {}

  Headers& header() override { return writer_.header(); }
  void writeHeader(int status) override { writer_.writeHeader(status); }
  bool write(std::string_view data) override { return writer_.write(data); }
  Task<bool> flush() override { return writer_.flush(); }
  Task<bool> send(std::string_view data) override { return writer_.send(data); }

  bool flushBlocking() override {
    return asio::co_spawn(executor_, writer_.flush(), asio::use_future).get();
  }

 private:
  ResponseWriter& writer_;
  asio::any_io_executor executor_;
};

}  // namespace

Task<void> offloadReply(ResponseWriter& w, std::function<void(BlockingWriter&)> work) {
  ThreadWriter writer(w, co_await asio::this_coro::executor);
  co_await platform::offloadBlocking([&] { work(writer); });
}

}  // namespace velmora
