// The steps the scale endpoints' handlers share: the request read and its
// port chosen (each refusal answered), and a read of the port that goes
// beside the port's running reader when a live feed has one, else opens
// the port for itself.
#pragma once

#include <functional>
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

// How one endpoint reads: beside the running reader, through `tap`, which
// is attached to it; or on the port opened for the request.
struct ScaleReadSteps {
  std::function<Task<void>(PortReader& reader, LineTap& tap)> besideFeed;
  std::function<Task<void>()> ownPort;
};

// Reads `target`'s port beside its running reader, if it has one, else on
// its own. With `checkAsk`, a reader that asks the scale differently from
// the request is answered 409.
Task<void> readScale(ResponseWriter& w, const ScaleTarget& target, bool checkAsk,
                     const ScaleReadSteps& steps);

}  // namespace velmora
