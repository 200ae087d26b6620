#include "core/media_type.hpp"

#include "base/text.hpp"

namespace velmora {
namespace {

bool isTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f &&
         std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view consumeToken(std::string_view& v) {
  std::size_t n = 0;
  while (n < v.size() && isTokenChar(v[n])) ++n;
  std::string_view token = v.substr(0, n);
  v.remove_prefix(n);
  return token;
}

void skipSpace(std::string_view& v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
}

// A token or a quoted string with backslash escapes; false when neither.
bool consumeValue(std::string_view& v, std::string& value) {
  if (v.empty()) return false;
  if (v.front() != '"') {
    std::string_view token = consumeToken(v);
    value.assign(token);
    return !token.empty();
  }
  value.clear();
  for (std::size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      v.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < v.size()) c = v[++i];
    if (c == '\r' || c == '\n') return false;
    value += c;
  }
  return false;  // no closing quote
}

}  // namespace

Result<MediaType> parseMediaType(std::string_view text) {
  MediaType result;
  std::string_view rest = text;
  std::size_t semicolon = rest.find(';');
  std::string full = toLowerAscii(trimSpace(rest.substr(0, semicolon)));
  rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon);

  std::string_view v = full;
  if (consumeToken(v).empty()) return {{}, Error("mime: no media type")};
  if (!v.empty()) {
    if (v.front() != '/') return {{}, Error("mime: expected slash after first token")};
    v.remove_prefix(1);
    if (consumeToken(v).empty()) return {{}, Error("mime: expected token after slash")};
    if (!v.empty()) return {{}, Error("mime: unexpected content after media subtype")};
  }
  result.type = full;

  while (true) {
    skipSpace(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return {{}, Error("mime: invalid media parameter")};
    std::string_view after = rest.substr(1);
    skipSpace(after);
    if (after.empty() || after == ";") break;  // trailing semicolons are fine
    std::string name = toLowerAscii(consumeToken(after));
    skipSpace(after);
    std::string value;
    if (name.empty() || after.empty() || after.front() != '=')
      return {{}, Error("mime: invalid media parameter")};
    after.remove_prefix(1);
    skipSpace(after);
    if (!consumeValue(after, value)) return {{}, Error("mime: invalid media parameter")};
    if (result.params.count(name)) return {{}, Error("mime: duplicate parameter name")};
    result.params[name] = value;
    rest = after;
  }
  return {std::move(result), {}};
}

}  // namespace velmora
