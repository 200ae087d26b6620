// "/serial/weight/live" and "/usb/weight/live": a scale's weights as they
// come, as Server-Sent Events. The port is chosen and refused as
// "/serial/weight" does; the first client of a port starts its reader,
// later ones join it (feed/port_reader.hpp), and the stream goes on while
// the port goes away and comes back, until the client leaves or the
// service stops.
#pragma once

#include "core/http.hpp"
#include "serial/port_catalog.hpp"
#include "serial/scale_request.hpp"

namespace velmora {

// `catalog` must outlive the handler.
Handler liveFeedHandler(ScaleClass scales, const portCatalog& catalog);

}  // namespace velmora
