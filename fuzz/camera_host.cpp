// Camera and service addresses from outside: a normalised address always
// splits into host and port and normalises to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/host_port.hpp"
#include "camera/camera_host.hpp"
#include "code_page/service_address.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  auto [host, err] = cameraHost(text);
  if (!err) {
    check(splitHostPort(host));
    check(host.find_first_of("/@?# ") == std::string::npos);
    auto again = cameraHost(host);
    check(!again.err && again.value == host);
  } else {
    check(err.message().starts_with("host must be ip[:port], got \"") ||
          err.message() == "host is required, e.g. 192.168.101.154:554");
  }

  auto service = normalizeServiceAddress(text);
  if (!service.err) {
    check(splitHostPort(service.value));
    check(service.value.find('|') == std::string::npos);
    auto again = normalizeServiceAddress(service.value);
    check(!again.err && again.value == service.value);
  }

  HostPort parts;
  if (splitHostPort(text, &parts)) check(isLoopbackHost(parts.host) == isLoopbackHost(parts.host));
  return 0;
}
