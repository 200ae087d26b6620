// One awaited read from a pipe or any other Asio stream: the number of bytes
// read, 0 at the end of the stream. A writer that has closed its end is the
// end of the stream on every platform (Windows reports a broken pipe).
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <span>

#include "base/error.hpp"
#include "platform/await_tuple.hpp"
#include "platform/io_error.hpp"
#include "platform/task.hpp"

namespace velmora::platform {

template <typename Stream>
Task<Result<std::size_t>> readSome(Stream& stream, std::span<char> buffer) {
  namespace asio = boost::asio;
  auto [ec, n] =
      co_await stream.async_read_some(asio::buffer(buffer.data(), buffer.size()), awaitTuple);
  if (ec == asio::error::eof || ec == asio::error::broken_pipe) co_return Result<std::size_t>{};
  if (ec) co_return Result<std::size_t>{0, ioError(ec)};
  co_return Result<std::size_t>{n, {}};
}

}  // namespace velmora::platform
