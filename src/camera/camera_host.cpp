#include "camera/camera_host.hpp"

#include "base/host_port.hpp"
#include "base/text.hpp"
#include "core/log_value.hpp"

namespace velmora {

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
