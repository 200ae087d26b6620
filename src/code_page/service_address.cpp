#include "code_page/service_address.hpp"

#include "base/host_port.hpp"
#include "base/text.hpp"
#include "core/service_info.hpp"
#include "platform/local_address.hpp"

namespace velmora {

Result<std::string> normalizeServiceAddress(std::string_view text) {
  if (text.find_first_of("/@?#| ") != std::string_view::npos)
    return {{}, Error("Velmora address must be ip[:port], got " + quote(text))};
  if (splitHostPort(text)) return {std::string(text), {}};
  std::string withPort = withDefaultPort(text, listenPortText());
  if (withPort.empty()) return {{}, Error("Velmora address must be ip[:port]")};
  return {withPort, {}};
}

std::string detectServiceAddress(const Request& request, std::string_view cameraAddress) {
  std::string pageHost = request.headers.get("Host");
  HostPort page;
  if (splitHostPort(pageHost, &page) && !isLoopbackHost(page.host)) return pageHost;

  HostPort camera;
  if (splitHostPort(cameraAddress, &camera)) {
    if (auto local = platform::localAddressToward(camera.host, camera.port))
      return *local + ":" + listenPortText();
  }
  return "localhost:" + listenPortText();
}

bool isLoopbackHost(std::string_view host) {
  return toLowerAscii(host) == "localhost" || platform::isLoopbackAddress(host);
}

}  // namespace velmora
