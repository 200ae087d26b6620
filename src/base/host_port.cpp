#include "base/host_port.hpp"

#include <string>

namespace velmora {

bool splitHostPort(std::string_view text, HostPort* parts) {
  std::size_t lastColon = text.rfind(':');
  if (lastColon == std::string_view::npos) return false;
  std::string_view host;
  if (text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 != lastColon) return false;
    if (text.find('[', 1) != std::string_view::npos) return false;
    if (text.find(']', close + 1) != std::string_view::npos) return false;
    host = text.substr(1, close - 1);
  } else {
    host = text.substr(0, lastColon);
    if (host.find(':') != std::string_view::npos) return false;
    if (text.find_first_of("[]") != std::string_view::npos) return false;
  }
  if (parts) *parts = {host, text.substr(lastColon + 1)};
  return true;
}

std::string withDefaultPort(std::string_view text, std::string_view defaultPort) {
  std::string candidate = text.find(':') != std::string_view::npos
                              ? "[" + std::string(text) + "]:" + std::string(defaultPort)
                              : std::string(text) + ":" + std::string(defaultPort);
  return splitHostPort(candidate) ? candidate : std::string();
}

}  // namespace velmora
