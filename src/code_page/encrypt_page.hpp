// The camera code page: its record and its template (resources/
// camera_encrypt.html), parsed once at program start.
#pragma once

#include <string>

#include "core/html_template.hpp"

namespace velmora {

// What the page shows. The password is never part of it, so the page never
// sends it back.
struct encryptPageData {
  std::string host;     // as typed (trimmed), or normalised after success
  std::string user;     // as typed (trimmed)
  std::string service;  // as typed (trimmed), or the address used after success
  std::string token;    // the camera code, after success
  std::string value;    // service address "|" code, after success
  std::string error;    // the message after a failure
};

// The parsed template. A template that does not parse stops the program.
const HtmlTemplate& encryptPage();

std::string renderEncryptPage(const encryptPageData& data);

}  // namespace velmora
