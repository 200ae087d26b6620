#include "camera/camera_stream_bounded_output.hpp"

#include <algorithm>

namespace velmora {

std::size_t boundedOutput::write(std::string_view data) {
  std::size_t room = limit - kept_.size();
  kept_.append(data.substr(0, std::min(data.size(), room)));
  if (data.size() > room) cut_ = true;
  return data.size();
}

}  // namespace velmora
