// Reads an open scale line until its output gives a weight: what the line
// held before is dropped, a balance that needs it is asked, and the bytes
// are cut into frames as they come.
#pragma once

#include <chrono>

#include "base/error.hpp"
#include "platform/serial_device.hpp"
#include "platform/task.hpp"
#include "serial/weight/opened_line.hpp"
#include "serial/weight/weight_choice.hpp"
#include "serial/scale_query.hpp"

namespace velmora {

// The text of a read that ends because the line hung up before any byte came.
inline constexpr const char* errLineHungUp = "the line hung up";

struct WeightRead {
  WeightChoice choice;
  // A failed read, write or discard (also the request's cancellation, when
  // its client left); the choice holds what came before it.
  Error err;
};

// Reads until the choice has an answer, for at most `timeout`. With an ask
// command, sends it once the line has been heard for frameGap and again
// every askInterval until a frame arrives; a frame that began before the
// first ask never answers.
Task<WeightRead> readWeight(platform::SerialLine& line, const WeightOptions& options,
                            std::chrono::milliseconds timeout);

}  // namespace velmora
