#include "core/transfer_coding.hpp"

#include "base/text.hpp"

namespace velmora {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool hasUnsupportedTransferCoding(const Headers& requestHeaders) {
  bool present = false;
  std::size_t chunked = 0, others = 0;
  for (const auto& [name, value] : requestHeaders.fields()) {
    if (toLowerAscii(name) != "transfer-encoding") continue;
    present = true;
    std::string_view list = value;
    while (true) {
      std::size_t comma = list.find(',');
      std::string_view coding = trimBlanks(list.substr(0, comma));
      if (toLowerAscii(coding) == "chunked")
        ++chunked;
      else if (!coding.empty())
        ++others;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  return present && !(chunked == 1 && others == 0);
}

}  // namespace velmora
