// "/serial/weight" and "/usb/weight": open the port as "/serial" and "/usb"
// do, read the scale's frames for up to 8 s and reply with the newest
// weight (a stable one with ?stable=1) as JSON. While a live feed reads the
// port, the weight comes from the frames its reader reads after the
// request instead.
#pragma once

#include "core/http.hpp"
#include "serial/port_catalog.hpp"
#include "serial/scale_request.hpp"

namespace velmora {

// `catalog` must outlive the handler.
Handler weightHandler(ScaleClass scales, const portCatalog& catalog);

}  // namespace velmora
