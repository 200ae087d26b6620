#include "serial/weight/weight_reply.hpp"

#include "base/json_writer.hpp"
#include "serial/scale_request.hpp"
#include "base/text.hpp"

namespace velmora {
namespace {

void optionalBool(JsonWriter& json, const std::optional<bool>& value) {
  if (value)
    json.value(*value);
  else
    json.null();
}

}  // namespace

std::string weightReplyJson(std::string_view source, std::string_view port,
                            const WeightReading& reading, std::string_view timestamp) {
  JsonWriter json;
  json.beginObject().key("source").value(source).key("port").value(port).key("weight");
  if (reading.weight)
    json.numberText(*reading.weight);
  else
    json.null();
  json.key("unit").value(reading.unit).key("stable");
  optionalBool(json, reading.stable);
  json.key("net");
  optionalBool(json, reading.net);
  json.key("overload")
      .value(reading.overload)
      .key("format")
      .value(reading.format)
      .key("frame")
      .value(reading.frame)
      .key("timestamp")
      .value(timestamp)
      .endObject();
  return json.str();
}

Error shortfallRefusal(const WeightChoice& choice) {
  switch (choice.shortfall()) {
    case WeightShortfall::noBytes:
      return {};
    case WeightShortfall::unrecognised:
      return Error::withStatus(502,
                               "Unrecognised scale output: " + quote(choice.reader().firstBytes()));
    case WeightShortfall::noStable:
      return Error::withStatus(504, "No stable weight within " + formatDuration(readTimeout));
  }
  return {};
}

}  // namespace velmora
