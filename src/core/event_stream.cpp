#include "core/event_stream.hpp"

namespace velmora {
namespace {

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// `name: value` and a line end; line breaks in the value are dropped.
void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  for (char c : value)
    if (!isLineBreak(c)) out += c;
  out += '\n';
}

// Room for dozens of events in the connection's send buffer.
constexpr std::size_t eventStreamSendBuffer = 16 * 1024;

}  // namespace

void beginEventStream(ResponseWriter& w) {
  w.header().set("Content-Type", "text/event-stream");
  w.header().set("Cache-Control", "no-store");
  w.limitSendBuffer(eventStreamSendBuffer);
  w.writeHeader(200);
}

std::string eventStreamRetry(std::chrono::milliseconds wait) {
  return "retry: " + std::to_string(wait.count()) + "\n\n";
}

std::string eventStreamEvent(std::string_view type, std::string_view data,
                             std::optional<std::uint64_t> id) {
  std::string out;
  out.reserve(type.size() + data.size() + 40);
  appendField(out, "event", type);
  if (id) appendField(out, "id", std::to_string(*id));
  // A reader joins the data lines with line feeds, so each line of the
  // data becomes a line of its own.
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < data.size() && !isLineBreak(data[end])) ++end;
    appendField(out, "data", data.substr(start, end - start));
    if (end == data.size()) break;
    start = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  out += '\n';
  return out;
}

std::string eventStreamComment(std::string_view text) {
  std::string out;
  appendField(out, "", text);
  return out;
}

}  // namespace velmora
