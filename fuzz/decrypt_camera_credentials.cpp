// Camera codes from outside: opening any text must fail cleanly or give
// three fields that seal and open again to the same values. The Base64
// payload decoder is held to its own round trip.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "camera_codes/base64url.hpp"
#include "camera_codes/camera_code.hpp"

using namespace velmora;

namespace {

const Bytes key(32, 0x5a);

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  if (auto bytes = decodeBase64Url(text)) {
    std::string again = encodeBase64Url(*bytes);
    check(decodeBase64Url(again) == bytes);
    check(again.size() <= text.size());
  }

  auto [opened, err] = decryptCameraCredentials(key, text);
  if (err) {
    check(err.is(errCameraTokenKey) || err.message() == "camera code must start with enc:");
    return 0;
  }
  auto [code, sealErr] = encryptCameraCredentials(key, opened);
  check(!sealErr);
  auto reopened = decryptCameraCredentials(key, code);
  check(!reopened.err && reopened.value.host == opened.host && reopened.value.user == opened.user &&
        reopened.value.pass == opened.pass);

  // A code sealed from the input's own bytes opens to them.
  std::string half = text.substr(0, size / 2);
  auto sealed = encryptCameraCredentials(key, {half, "user", text, ""});
  check(!sealed.err);
  auto round = decryptCameraCredentials(key, sealed.value);
  check(!round.err && round.value.host == half && round.value.pass == text);
  return 0;
}
