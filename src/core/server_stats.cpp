#include "core/server_stats.hpp"

#include <utility>

namespace velmora {

void ServerStats::countRequest(std::string_view route, int status) {
  std::lock_guard lock(mu_);
  auto it = requests_.find(route);
  if (it == requests_.end()) it = requests_.try_emplace(std::string(route)).first;
  it->second[status] += 1;
}

std::vector<ServerStats::RequestCount> ServerStats::requests() const {
  std::lock_guard lock(mu_);
  std::vector<RequestCount> out;
  for (const auto& [route, byStatus] : requests_) {
    for (const auto& [status, count] : byStatus) out.push_back({route, status, count});
  }
  return out;
}

void ServerStats::setListening(std::vector<std::string> addresses) {
  std::lock_guard lock(mu_);
  listening_ = std::move(addresses);
}

std::vector<std::string> ServerStats::listening() const {
  std::lock_guard lock(mu_);
  return listening_;
}

ServerStats& serverStats() {
  static ServerStats stats;
  return stats;
}

}  // namespace velmora
