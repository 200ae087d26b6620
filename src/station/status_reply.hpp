// GET /status: the station's facts as one JSON object, for monitoring
// scripts and the station page.
#pragma once

#include <string>

#include "station/station_facts.hpp"

namespace velmora {

std::string statusJson(const StationFacts& facts);

}  // namespace velmora
