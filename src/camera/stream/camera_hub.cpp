#include "camera/stream/camera_hub.hpp"

#include <algorithm>

namespace velmora {

namespace {

// A live picture younger than this answers a snapshot at once; otherwise a
// snapshot waits as long for the next one.
constexpr std::chrono::seconds livePictureAge{2};

}  // namespace

CameraHub::Joined CameraHub::join(const cameraConfig& camera, PartWaiter& viewer) {
  std::lock_guard lock(mu_);
  for (const auto& session : sessions_) {
    if (session->serves(camera) && session->join(viewer)) return {session, false};
  }
  std::erase_if(sessions_, [](const auto& session) { return !session->open(); });
  auto place = cameraProcessLimit().take();
  if (!place) return {};
  auto session = std::make_shared<LiveSession>(camera, std::move(*place));
  session->join(viewer);
  sessions_.push_back(session);
  return {session, true};
}

std::shared_ptr<LiveSession> CameraHub::find(const cameraConfig& camera) {
  std::lock_guard lock(mu_);
  for (const auto& session : sessions_) {
    if (session->serves(camera)) return session;
  }
  return nullptr;
}

std::vector<LiveSession::Facts> CameraHub::sessions() {
  std::lock_guard lock(mu_);
  std::vector<LiveSession::Facts> out;
  for (const auto& session : sessions_) {
    if (auto facts = session->facts()) out.push_back(std::move(*facts));
  }
  return out;
}

CameraHub& cameraHub() {
  static CameraHub hub;
  return hub;
}

Task<SharedPart> livePicture(const cameraConfig& camera) {
  auto session = cameraHub().find(camera);
  if (!session) co_return nullptr;
  co_return co_await session->recentPart(livePictureAge, livePictureAge);
}

}  // namespace velmora
