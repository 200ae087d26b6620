// "/serial" and "/usb": open one port at 9600 baud, read once within 8 s,
// reply with the bytes as JSON, close the port. While a live feed reads
// the port, the reply holds the next bytes its reader reads instead.
#pragma once

#include <string>

#include "core/http.hpp"
#include "serial/port_catalog.hpp"
#include "serial/scale_request.hpp"

namespace velmora {

// `catalog` must outlive the handler.
Handler deviceReadHandler(ScaleClass scales, const portCatalog& catalog);
Handler serialHandler(const portCatalog& catalog);
Handler usbHandler(const portCatalog& catalog);

}  // namespace velmora
