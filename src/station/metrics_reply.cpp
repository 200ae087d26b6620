#include "station/metrics_reply.hpp"

#include "core/metrics_text.hpp"

namespace velmora {
namespace {

std::int64_t flag(bool b) { return b ? 1 : 0; }

std::int64_t count(std::size_t n) { return static_cast<std::int64_t>(n); }

}  // namespace

std::string metricsText(const StationFacts& f) {
  MetricsText m;
  m.metric("velmora_build_info", "gauge", "The build's version; always 1.")
      .sample(std::int64_t{1}, {{"version", f.version}});
  m.metric("velmora_uptime_seconds", "gauge", "Seconds since the service started.")
      .sample(std::chrono::duration<double>(f.uptime).count());

  m.metric("velmora_http_requests_total", "counter",
           "Requests answered, by route (\"other\" for unknown paths, redirects and malformed "
           "requests) and status code.");
  for (const auto& r : f.requests)
    m.sample(r.count, {{"path", r.route}, {"code", std::to_string(r.status)}});
  m.metric("velmora_connections", "gauge", "Open client connections.")
      .sample(std::int64_t{f.connections});

  std::size_t viewers = 0;
  for (const auto& session : f.cameraSessions) viewers += session.viewers;
  m.metric("velmora_camera_sessions", "gauge", "Live camera sessions (one ffmpeg each).")
      .sample(count(f.cameraSessions.size()));
  m.metric("velmora_camera_viewers", "gauge", "Viewers of the live camera sessions.")
      .sample(count(viewers));
  m.metric("velmora_ffmpeg_processes", "gauge", "Camera ffmpeg processes running now.")
      .sample(std::int64_t{f.ffmpegProcesses});
  m.metric("velmora_ffmpeg_process_limit", "gauge", "Camera ffmpeg processes allowed at once.")
      .sample(std::int64_t{f.ffmpegLimit});
  m.metric("velmora_ffmpeg_starts_total", "counter", "Camera ffmpeg runs started.")
      .sample(f.ffmpegRuns.started);
  m.metric("velmora_ffmpeg_failures_total", "counter",
           "Camera ffmpeg runs that could not start or ended in an error.")
      .sample(f.ffmpegRuns.failed);
  m.metric("velmora_ffmpeg_found", "gauge", "1 when the ffmpeg to run is there, else 0.")
      .sample(flag(f.ffmpeg.found));
  m.metric("velmora_camera_key_present", "gauge", "1 when the camera key file is there, else 0.")
      .sample(flag(f.keyPresent));

  std::size_t feedClients = 0;
  for (const auto& reader : f.scaleReaders) feedClients += reader.clients;
  m.metric("velmora_scale_readers", "gauge", "Ports read now for live scale feeds.")
      .sample(count(f.scaleReaders.size()));
  m.metric("velmora_feed_clients", "gauge", "Clients of the live scale feeds.")
      .sample(count(feedClients));
  m.metric("velmora_scale_frames_total", "counter",
           "Frames read from scales by live feeds, by port (the first " +
               std::to_string(ReaderHub::maxFramePorts) + " ports, then \"" +
               ReaderHub::otherPorts +
               "\" for the rest) and format (\"unrecognised\" for frames of no known format).");
  for (const auto& frames : f.scaleFrames)
    m.sample(frames.count, {{"port", frames.port}, {"format", frames.format}});
  return m.str();
}

}  // namespace velmora
