// Text forms shared by every area: %q quoting, %v of lists and durations,
// Unicode trimming, ASCII case helpers, the form of error texts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// %q: double-quoted with backslash escapes for quotes, backslashes and
// characters that are not printable (invalid UTF-8 bytes as \xNN).
std::string quote(std::string_view s);

// %v of a list of texts: "[a b c]", "[]" when empty.
std::string formatList(const std::vector<std::string>& items);

// %v of a duration: 0s, 850ms, 1.5ms, 8s, 20.013s, 1m5s, 1h0m0s.
std::string formatDuration(std::chrono::nanoseconds d);

// `text` with every occurrence of `from` replaced, left to right, without
// looking at what was put in.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Removes leading and trailing Unicode white space.
std::string trimSpace(std::string_view s);

std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);

// ASCII digits and letters only, whatever the locale (formats and protocol
// fields that allow just these).
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A system's error message in the form of the service's error texts: no
// line break, blank or full stop at the end, and the first letter in lower
// case unless the first word is an acronym ("No such file or directory" ->
// "no such file or directory", "Access is denied.\r\n" -> "access is
// denied").
std::string asErrorText(std::string_view message);

}  // namespace velmora
