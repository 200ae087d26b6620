// The steps the scale endpoints' handlers share: the request read and its
// port chosen (each refusal answered), and a read of the port that goes
// beside the port's running reader when a live feed has one, else opens
// the port for itself.
#pragma once

#include <optional>

#include "core/http.hpp"
#include "serial/feed/port_reader.hpp"
#include "serial/port_catalog.hpp"
#include "serial/scale_request.hpp"

namespace velmora {

struct ScaleTarget {
  ScaleRequest request;
  ChosenPort port;
};

// Reads and logs the request, refuses options it can't follow (when
// `withOptions`: the weight reads and feeds take ?ask=, a plain read does
// not look at it) and chooses the port. A refusal is answered here, and
// then there is no target.
std::optional<ScaleTarget> readScaleTarget(ResponseWriter& w, const Request& r,
                                           const ScaleClass& scales, const portCatalog& catalog,
                                           bool withOptions);

// How one endpoint reads a port.
struct ScaleReadSteps {
  // Whether it weighs: it takes ?ask= and ?stable=, and a running reader
  // that asks the scale differently is answered 409. A plain read of bytes
  // asks nothing of the scale and goes beside any reader.
  bool weighs = false;
  // Beside the port's running reader, through `tap`, attached to it.
  Task<void> (*besideFeed)(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& port,
                           PortReader& reader, LineTap& tap) = nullptr;
  // On the port, opened for the request.
  Task<void> (*ownPort)(ResponseWriter& w, const ScaleRequest& request,
                        const ChosenPort& port) = nullptr;
};

// The handler of a scale read of `scales`. `catalog` must outlive it.
Handler scaleReadHandler(ScaleClass scales, const portCatalog& catalog, ScaleReadSteps steps);

}  // namespace velmora
