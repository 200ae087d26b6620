#include "code_page/camera_encrypt_handler.hpp"

#include "base/text.hpp"
#include "camera/camera_host.hpp"
#include "camera/camera_settings.hpp"
#include "camera_codes/camera_code.hpp"
#include "code_page/service_address.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "core/post_form.hpp"
#include "core/url.hpp"

namespace velmora {
namespace {

EncryptOutcome failed(encryptPageData page, int status, const std::string& message) {
  page.error = message;
  return {std::move(page), status};
}

}  // namespace

Task<void> cameraEncryptHandler(ResponseWriter& w, const Request& r) {
  EncryptOutcome outcome;
  if (r.method == "POST") {
    outcome = createCameraCode(r);
  } else if (r.method != "GET") {
    writeTextError(w, 405, "Use GET or POST");
    co_return;
  }
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.header().set("Cache-Control", "no-store");
  w.writeHeader(outcome.status);
  if (!w.write(renderEncryptPage(outcome.page)))
    logLine("[CAMERA] Rendering encrypt page failed: the client went away");
}

EncryptOutcome createCameraCode(const Request& r) { return createCameraCode(r, loadCameraKey); }

EncryptOutcome createCameraCode(const Request& r, const CameraKeySource& keySource) {
  auto [form, formErr] = readPostForm(r);
  if (formErr) return failed({}, 400, "Could not read the form.");

  encryptPageData page;
  page.host = trimSpace(firstQueryValue(form, "host"));
  page.user = trimSpace(firstQueryValue(form, "user"));
  page.service = trimSpace(firstQueryValue(form, "service"));
  // The login to seal; the page itself never holds the password.
  cameraConfig camera{"", page.user, firstQueryValue(form, "pass"), ""};

  auto [host, hostErr] = cameraHost(page.host);
  if (hostErr) return failed(std::move(page), 400, hostErr.message());
  camera.host = host;
  if (camera.user.empty() || camera.pass.empty())
    return failed(std::move(page), 400, "Camera username and password are required.");

  std::string service;
  if (!page.service.empty()) {
    auto normalized = normalizeServiceAddress(page.service);
    if (normalized.err) return failed(std::move(page), 400, normalized.err.message());
    service = normalized.value;
  } else {
    service = detectServiceAddress(r, camera.host);
  }

  const auto& key = keySource();
  if (key.err) return failed(std::move(page), 500, key.err.message());
  auto [code, sealErr] = encryptCameraCredentials(key.value, camera);
  if (sealErr) return failed(std::move(page), 400, sealErr.message());

  logLine("[CAMERA] Created camera code for " + escapeLogValue(camera.host) + " via " +
          escapeLogValue(service) + " from " + r.remoteAddr);
  page.host = camera.host;
  page.service = service;
  page.token = code;
  page.value = service + "|" + code;
  return {std::move(page), 200};
}

}  // namespace velmora
