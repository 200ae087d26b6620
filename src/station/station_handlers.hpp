// The station's endpoints: GET /status (JSON), GET /metrics (Prometheus
// text) and GET /station (the page a technician sets a station up with).
// /status and /metrics are asked often (the page every 2 s, monitoring
// every scrape) and so write no log line; the page logs its loads.
#pragma once

#include "core/http.hpp"
#include "station/station_facts.hpp"

namespace velmora {

// `setup` must outlive the handlers.
Handler statusHandler(const StationSetup& setup);
Handler metricsHandler(const StationSetup& setup);

// GET (and HEAD) the page; other methods get 405.
void stationPageHandler(ResponseWriter& w, const Request& r);

}  // namespace velmora
