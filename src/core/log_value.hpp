// Values from a request (port names, camera and service addresses, the Host
// header) and text from the camera side written into log lines. A control
// character in such a value could start a forged log line of its own or
// drive the terminal that shows the log, so it is written as an escape
// instead.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The value with line feed, carriage return and tab written as \n, \r and
// \t, other C0 controls and DEL as \xNN, C1 controls as \u00NN, and bytes
// that are not UTF-8 as \xNN. Everything else, backslashes included, stays
// byte for byte, so ordinary values read as they were sent.
std::string escapeLogValue(std::string_view value);

// Text of several lines from outside the service, such as ffmpeg's error
// output, which carries what the camera sent, for one log entry: its lines
// (ended by LF or CR LF) each escaped as escapeLogValue does and joined by a
// line feed and four blanks, so that every line after the first starts
// with blanks and none reads as a dated entry of its own.
std::string escapeLogLines(std::string_view text);

// Whether the text holds a control character that can end a line or drive
// a terminal: C0 but the tab (ordinary inside a line), DEL or C1, the
// latter also as a lone byte 0x80-0x9F outside UTF-8, which a terminal set
// to a single-byte code page takes for one.
bool hasControlCharacter(std::string_view text);

}  // namespace velmora
