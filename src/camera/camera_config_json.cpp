#include "camera/camera_config_json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <string>

namespace velmora {
namespace {

// "ſ" (U+017F) folds to "s" in Unicode, and so matches the name "stream".
std::string foldMemberName(std::string_view name) {
  std::string folded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '\xC5' && i + 1 < name.size() && name[i + 1] == '\xBF') {
      folded += 's';
      ++i;
    } else {
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return folded;
}

// Event handler for the streaming parser: walks the document once, keeps
// the four fields of the top-level object and skips everything else
// without building a tree.
struct CameraJsonHandler {
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);

  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  cameraConfig config;
  std::string typeError;  // the first value of the wrong type, if any

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code&) {
    if (depth_ > 0) valueOfKind("an object");
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) { return close(); }
  bool on_array_begin(error_code&) {
    valueOfKind("an array");
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) { return close(); }

  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    if (depth_ != 1) return true;
    key_.append(s.data(), s.size());
    std::string name = foldMemberName(key_);
    key_.clear();
    pendingName_ = name;
    pending_ = name == "host"     ? &config.host
               : name == "user"   ? &config.user
               : name == "pass"   ? &config.pass
               : name == "stream" ? &config.stream
                                  : nullptr;
    return true;
  }

  bool on_string_part(string_view s, std::size_t, error_code&) {
    if (depth_ == 1 && pending_) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    if (depth_ == 1 && pending_) {
      *pending_ = text_ + std::string(s.data(), s.size());
      pending_ = nullptr;
    } else {
      valueOfKind("a string");
    }
    text_.clear();
    return true;
  }

  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return valueOfKind("a number"); }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return valueOfKind("a number"); }
  bool on_double(double, string_view, error_code&) { return valueOfKind("a number"); }
  bool on_bool(bool, error_code&) { return valueOfKind("a boolean"); }
  bool on_null(error_code&) {
    pending_ = nullptr;  // null leaves the field as it is
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  // A value that is not a string: wrong for one of the four members and for
  // the document itself, fine anywhere else.
  bool valueOfKind(const char* kind) {
    if (depth_ == 0) {
      noteTypeError(std::string("camera settings must be a JSON object, not ") + kind);
    } else if (depth_ == 1 && pending_) {
      noteTypeError(std::string("member \"") + pendingName_ + "\" must be a string, not " + kind);
    }
    if (depth_ == 1) pending_ = nullptr;
    return true;
  }
  void noteTypeError(std::string message) {
    if (typeError.empty()) typeError = std::move(message);
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;                   // containers open around the current event
  std::string key_;                 // name of the member being read
  std::string pendingName_;         // folded name of the member whose value comes next
  std::string* pending_ = nullptr;  // its field, when it is one of the four
  std::string text_;                // string value being read
};

}  // namespace

Result<cameraConfig> decodeCameraJson(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 10000;
  boost::json::basic_parser<CameraJsonHandler> parser(options);
  boost::json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) return {{}, Error("invalid JSON at byte " + std::to_string(used) + ": " + ec.message())};
  if (!parser.handler().typeError.empty()) return {{}, Error(parser.handler().typeError)};
  return {parser.handler().config, {}};
}

}  // namespace velmora
