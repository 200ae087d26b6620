#include "camera_codes/camera_encrypt_handler.hpp"

#include "camera/camera_config.hpp"
#include "camera/query_first_value.hpp"
#include "camera_codes/camera_code.hpp"
#include "camera_codes/post_form.hpp"
#include "camera_codes/service_address.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace velmora {
namespace {

encryptOutcome failed(encryptPageData page, int status, const std::string& message) {
  page.Error = message;
  return {std::move(page), status};
}

}  // namespace

void cameraEncryptHandler(ResponseWriter& w, const Request& r) {
  encryptOutcome outcome;
  if (r.method == "POST") {
    outcome = createCameraCode(r);
  } else if (r.method != "GET") {
    writeTextError(w, 405, "Use GET or POST");
    return;
  }
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.header().set("Cache-Control", "no-store");
  w.writeHeader(outcome.status);
  if (!w.write(renderEncryptPage(outcome.page)))
    logLine("[CAMERA] Rendering encrypt page failed: the client went away");
}

encryptOutcome createCameraCode(const Request& r) { return createCameraCode(r, loadCameraKey); }

encryptOutcome createCameraCode(const Request& r, const CameraKeySource& keySource) {
  auto [form, formErr] = readPostForm(r);
  if (formErr) return failed({}, 400, "Could not read the form.");

  encryptPageData page;
  page.Host = trimSpace(firstQueryValue(form, "host"));
  page.User = trimSpace(firstQueryValue(form, "user"));
  page.Service = trimSpace(firstQueryValue(form, "service"));
  std::string pass = firstQueryValue(form, "pass");

  auto [host, hostErr] = cameraHost(page.Host);
  if (hostErr) return failed(std::move(page), 400, hostErr.message());
  if (page.User.empty() || pass.empty())
    return failed(std::move(page), 400, "Camera username and password are required.");

  std::string service;
  if (!page.Service.empty()) {
    auto normalized = normalizeServiceAddress(page.Service);
    if (normalized.err) return failed(std::move(page), 400, normalized.err.message());
    service = normalized.value;
  } else {
    service = detectServiceAddress(r, host);
  }

  const auto& key = keySource();
  if (key.err) return failed(std::move(page), 500, key.err.message());
  auto [code, sealErr] = encryptCameraCredentials(key.value, host, page.User, pass);
  if (sealErr) return failed(std::move(page), 400, sealErr.message());

  logLine("[CAMERA] Created camera code for " + escapeLogValue(host) + " via " +
          escapeLogValue(service) + " from " + r.remoteAddr);
  page.Host = host;
  page.Service = service;
  page.Token = code;
  page.Value = service + "|" + code;
  return {std::move(page), 200};
}

}  // namespace velmora
