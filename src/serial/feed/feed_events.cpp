#include "serial/feed/feed_events.hpp"

#include "base/json_writer.hpp"
#include "base/text.hpp"
#include "core/event_stream.hpp"
#include "serial/weight/weight_reply.hpp"

namespace velmora {

std::string weightEvent(std::string_view source, std::string_view port,
                        const WeightReading& reading, std::string_view timestamp,
                        std::uint64_t id) {
  return eventStreamEvent("weight", weightReplyJson(source, port, reading, timestamp), id);
}

std::string stateEvent(std::string_view source, std::string_view port, const LineWatch& watch,
                       std::string_view timestamp) {
  JsonWriter json;
  json.beginObject()
      .key("source")
      .value(source)
      .key("port")
      .value(port)
      .key("state")
      .value(lineStateName(watch.state()));
  if (watch.state() == LineState::unrecognised)
    json.key("output").value(quote(watch.unrecognisedBytes()));
  if (watch.state() == LineState::lost) json.key("error").value(watch.lostErr().message());
  json.key("timestamp").value(timestamp).endObject();
  return eventStreamEvent("state", json.str());
}

}  // namespace velmora
