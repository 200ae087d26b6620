// What the HTTP server has done since the start, for /status and /metrics:
// the connections open now, the requests answered by route and status, and
// where it listens. Cheap to update on every request and to read at any
// time, from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The route label of every request that reached no registered route (404s,
// redirects to a clean path, malformed requests): requests count by route,
// never by the path a client sent, so clients cannot grow the set of labels.
inline constexpr std::string_view otherRequests = "other";

class ServerStats {
 public:
  // Counts one open connection for as long as it lives.
  class OpenConnection {
   public:
    explicit OpenConnection(ServerStats& stats) : stats_(stats) { stats_.connections_ += 1; }
    ~OpenConnection() { stats_.connections_ -= 1; }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;

   private:
    ServerStats& stats_;
  };

  struct RequestCount {
    std::string route;  // a registered path, or otherRequests
    int status = 0;
    std::uint64_t count = 0;
  };

  // One answered request: `route` is the registered path it reached, else
  // otherRequests.
  void countRequest(std::string_view route, int status);
  // Every route and status seen so far, by route, then status.
  std::vector<RequestCount> requests() const;
  int openConnections() const { return connections_.load(); }

  // The addresses the server listens on ("[::]:8080"), once it does.
  void setListening(std::vector<std::string> addresses);
  std::vector<std::string> listening() const;

 private:
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::map<std::string, std::map<int, std::uint64_t>, std::less<>> requests_;
  std::vector<std::string> listening_;
};

// The service's one server.
ServerStats& serverStats();

}  // namespace velmora
