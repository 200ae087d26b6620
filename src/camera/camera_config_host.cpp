#include "camera/camera_config_host.hpp"

#include <string>

#include "camera/camera_config.hpp"
#include "core/log_value.hpp"
#include "core/text.hpp"

namespace velmora {

bool splitHostPort(std::string_view text, hostPort* parts) {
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

Result<std::string> cameraHost(std::string_view raw) {
  std::string text = trimSpace(raw);
  if (text.empty()) return {{}, Error("host is required, e.g. 192.168.101.154:554")};
  // A control character that could end a line counts as an inner blank:
  // addresses end up in log lines and in the camera URL.
  if (text.find_first_of("/@?# ") != std::string::npos || hasControlCharacter(text))
    return {{}, Error("host must be ip[:port], got " + quote(text))};
  if (splitHostPort(text)) return {text, {}};
  std::string withPort = withDefaultPort(text, "554");
  if (withPort.empty()) return {{}, Error("host must be ip[:port], got " + quote(raw))};
  return {withPort, {}};
}

}  // namespace velmora
