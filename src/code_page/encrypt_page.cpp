#include "code_page/encrypt_page.hpp"

#include <cstdlib>

#include "core/logger.hpp"
#include "core/resources.hpp"

namespace velmora {
namespace {

const std::vector<std::string> pageFields = {"Host", "User", "Service", "Token", "Value", "Error"};

std::string_view fieldOf(const encryptPageData& data, std::string_view name) {
  if (name == "Host") return data.host;
  if (name == "User") return data.user;
  if (name == "Service") return data.service;
  if (name == "Token") return data.token;
  if (name == "Value") return data.value;
  return data.error;
}

// Parsed while the program starts, so a broken template is found at once.
[[maybe_unused]] const HtmlTemplate& parsedAtStart = encryptPage();

}  // namespace

const HtmlTemplate& encryptPage() {
  static const HtmlTemplate page = [] {
    std::string_view text = resource("camera_encrypt.html");
    auto [parsed, err] = HtmlTemplate::parse("encrypt", text, pageFields);
    if (text.empty()) err = Error("encrypt: the page template is missing from the build");
    if (err) {
      logLine("[CAMERA] Parsing the encrypt page failed: " + err.message());
      std::abort();
    }
    return parsed;
  }();
  return page;
}

std::string renderEncryptPage(const encryptPageData& data) {
  return encryptPage().render([&](std::string_view name) { return fieldOf(data, name); });
}

}  // namespace velmora
