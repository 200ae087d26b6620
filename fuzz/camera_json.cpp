// camera.json from outside: the streaming decoder must agree with Boost's
// own document parser on what is valid, and pick the same member values.
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "camera/camera_config_json.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string folded(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\xC5' && i + 1 < name.size() && name[i + 1] == '\xBF') {
      out += 's';
      ++i;
    } else {
      char c = name[i];
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [config, err] = decodeCameraJson(text);

  boost::json::parse_options options;
  options.max_depth = 10000;
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(text, ec, {}, options);
  if (ec) {
    check(static_cast<bool>(err));
    return 0;
  }
  if (doc.is_null()) {
    check(!err && config.host.empty() && config.user.empty());
    return 0;
  }
  if (!doc.is_object()) {
    check(static_cast<bool>(err));
    return 0;
  }
  // With duplicate names the document parser keeps one of them, so only the
  // validity of the whole is compared then.
  cameraConfig want;
  bool typeError = false, duplicates = false;
  std::string seen[4];
  const char* names[] = {"host", "user", "pass", "stream"};
  std::string* fields[] = {&want.host, &want.user, &want.pass, &want.stream};
  for (const auto& member : doc.as_object()) {
    std::string name = folded(std::string(member.key()));
    for (int i = 0; i < 4; ++i) {
      if (name != names[i]) continue;
      duplicates = duplicates || !seen[i].empty();
      seen[i] = "x";
      if (member.value().is_string())
        *fields[i] = std::string(member.value().as_string());
      else if (!member.value().is_null())
        typeError = true;
    }
  }
  if (typeError) {
    check(static_cast<bool>(err));
    return 0;
  }
  check(!err || duplicates);
  if (!duplicates)
    check(config.host == want.host && config.user == want.user && config.pass == want.pass &&
          config.stream == want.stream);
  return 0;
}
