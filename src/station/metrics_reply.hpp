// GET /metrics: the station's facts in the text format Prometheus scrapes,
// so that a company's monitoring can watch every station it runs.
#pragma once

#include <string>

#include "station/station_facts.hpp"

namespace velmora {

std::string metricsText(const StationFacts& facts);

}  // namespace velmora
