#include "camera/camera_stream_bounded_output.hpp"

#include <algorithm>

namespace velmora {

std::size_t boundedOutput::write(std::string_view data) {
  if (kept_.size() < limit) {
    kept_.append(data.substr(0, std::min(data.size(), limit - kept_.size())));
  }
  return data.size();
}

}  // namespace velmora
