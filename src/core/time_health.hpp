// "/time" and "/health".
#pragma once

#include "core/http.hpp"

namespace velmora {

Task<void> timeHandler(ResponseWriter& w, const Request& r);
Task<void> healthHandler(ResponseWriter& w, const Request& r);

}  // namespace velmora
