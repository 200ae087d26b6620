// Transfer codings of a request body. The server decodes only "chunked"; a
// body in any other coding can't be read, and its bytes must not be taken
// for the next request on the connection.
#pragma once

#include "core/http.hpp"

namespace velmora {

// Whether the request's Transfer-Encoding fields (all of them, as one list)
// name anything but a single "chunked" (any letter case). A request without
// the field has nothing unsupported.
bool hasUnsupportedTransferCoding(const Headers& requestHeaders);

}  // namespace velmora
