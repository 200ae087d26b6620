#include "station/status_reply.hpp"

#include "base/json_writer.hpp"

namespace velmora {
namespace {

// A text, or null when it is empty.
void textOrNull(JsonWriter& json, std::string_view key, const std::string& text) {
  json.key(key);
  if (text.empty())
    json.null();
  else
    json.value(text);
}

void strings(JsonWriter& json, std::string_view key, const std::vector<std::string>& items) {
  json.key(key).beginArray();
  for (const auto& item : items) json.value(item);
  json.endArray();
}

std::int64_t wholeSeconds(std::chrono::milliseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

void service(JsonWriter& json, const StationFacts& f) {
  json.key("service").beginObject();
  json.key("version").value(f.version);
  json.key("os").value(f.os);
  json.key("started_at").value(formatRfc3339(f.startedAt));
  json.key("uptime_seconds").value(wholeSeconds(f.uptime));
  textOrNull(json, "computer_name", f.computerName);
  strings(json, "listening", f.listening);
  strings(json, "station_urls", f.stationUrls);
  textOrNull(json, "log_file", f.logFile);
  json.key("windows_service").value(f.windowsService);
  json.endObject();
}

void ffmpeg(JsonWriter& json, const FfmpegFacts& f) {
  json.key("ffmpeg").beginObject();
  textOrNull(json, "path", f.path);
  json.key("found").value(f.found);
  textOrNull(json, "version", f.version);
  textOrNull(json, "error", f.error);
  json.endObject();
}

void cameraFiles(JsonWriter& json, const StationFacts& f) {
  json.key("camera_key").beginObject();
  json.key("path").value(f.keyPath);
  json.key("present").value(f.keyPresent);
  textOrNull(json, "error", f.keyError);
  json.endObject();

  const CameraFileSummary& file = f.cameraFile;
  json.key("camera_json").beginObject();
  json.key("path").value(f.cameraFilePath);
  json.key("state").value(file.state == CameraFileSummary::State::absent  ? "absent"
                          : file.state == CameraFileSummary::State::valid ? "valid"
                                                                          : "invalid");
  textOrNull(json, "host", file.host);
  textOrNull(json, "stream", file.stream);
  textOrNull(json, "error", file.error);
  json.endObject();
}

void ports(JsonWriter& json, const StationFacts& f) {
  json.key("ports").beginObject();
  json.key("scanned_at").value(formatRfc3339(f.scannedAt));
  textOrNull(json, "scan_error", f.scanError);
  json.key("list").beginArray();
  for (const auto& port : f.ports) {
    json.beginObject();
    json.key("port").value(port.port);
    textOrNull(json, "class", port.kind);
    textOrNull(json, "description", port.description.value_or(""));
    json.key("serial_default").value(port.serialDefault);
    json.key("usb_default").value(port.usbDefault);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

void running(JsonWriter& json, const StationFacts& f) {
  json.key("running").beginObject();
  json.key("connections").value(f.connections);
  json.key("ffmpeg_processes").value(f.ffmpegProcesses);
  json.key("ffmpeg_limit").value(f.ffmpegLimit);
  json.key("ffmpeg_starts").value(static_cast<std::int64_t>(f.ffmpegRuns.started));
  json.key("ffmpeg_failures").value(static_cast<std::int64_t>(f.ffmpegRuns.failed));
  json.key("camera_sessions").beginArray();
  for (const auto& session : f.cameraSessions) {
    json.beginObject();
    json.key("host").value(session.host);
    json.key("stream").value(session.stream);
    json.key("viewers").value(static_cast<std::int64_t>(session.viewers));
    json.key("since").value(formatRfc3339(session.openedAt));
    json.endObject();
  }
  json.endArray();
  json.key("scale_readers").beginArray();
  for (const auto& reader : f.scaleReaders) {
    json.beginObject();
    json.key("port").value(reader.port);
    json.key("clients").value(static_cast<std::int64_t>(reader.clients));
    json.key("state").value(reader.state);
    json.key("since").value(reader.since);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

}  // namespace

std::string statusJson(const StationFacts& facts) {
  JsonWriter json;
  json.beginObject();
  service(json, facts);
  ffmpeg(json, facts.ffmpeg);
  cameraFiles(json, facts);
  ports(json, facts);
  running(json, facts);
  json.endObject();
  return json.str();
}

}  // namespace velmora
