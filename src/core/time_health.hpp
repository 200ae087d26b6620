// "/time" and "/health".
#pragma once

#include "core/http.hpp"

namespace velmora {

// Both answer at once.
void timeHandler(ResponseWriter& w, const Request& r);
void healthHandler(ResponseWriter& w, const Request& r);

}  // namespace velmora
