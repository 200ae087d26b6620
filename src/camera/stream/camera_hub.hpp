// The live sessions of the service, one per camera login: the first viewer
// of a login opens its session, the following ones join it, and a snapshot
// of a login that is live takes the session's picture.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/stream/live_session.hpp"

namespace velmora {

class CameraHub {
 public:
  struct Joined {
    std::shared_ptr<LiveSession> session;  // none: the camera process limit is reached
    bool opened = false;                   // a new session, still to be started
  };
  // Joins `viewer` to the session of `camera` that is open, or to a new
  // one that takes a place under the camera process limit. Logins compare
  // exactly: address, user name, password and stream name.
  Joined join(const cameraConfig& camera, PartWaiter& viewer);

  // The session of `camera` that is open, or none.
  std::shared_ptr<LiveSession> find(const cameraConfig& camera);

  // The sessions that have not ended, oldest first.
  std::vector<LiveSession::Facts> sessions();

 private:
  std::mutex mu_;
  // Sessions that ended are dropped at the next join.
  std::vector<std::shared_ptr<LiveSession>> sessions_;
};

// The service's hub.
CameraHub& cameraHub();

// A picture from the live session of `camera`, if there is one: its newest
// part when under 2 s old, else the next within 2 s; none otherwise.
Task<SharedPart> livePicture(const cameraConfig& camera);

}  // namespace velmora
