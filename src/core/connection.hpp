// One client connection: its requests are read and answered one after the
// other by a coroutine on a strand of its own, until the client, the
// request or the server ends the connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "core/router.hpp"
#include "core/unfinished_request_budget.hpp"

namespace velmora {

class ClientConnection {
 public:
  virtual ~ClientConnection() = default;
  // Ends the connection from the server's side: a running request sees its
  // cancellation, and the connection's coroutine ends soon after. Callable
  // from any thread.
  virtual void stop() = 0;
};

// Starts serving `socket` on its executor, which must be a strand of its
// own. `peer` is the client's address as the accept reported it (asked
// later, a client that already reset the connection would have none).
// What its requests hold while they are read is taken from `budget`, which
// outlives the connection. Throws when what the connection needs can't be
// made (memory).
std::shared_ptr<ClientConnection> startConnection(boost::asio::ip::tcp::socket socket,
                                                  const boost::asio::ip::tcp::endpoint& peer,
                                                  const Router& router,
                                                  UnfinishedRequestBudget& budget);

}  // namespace velmora
