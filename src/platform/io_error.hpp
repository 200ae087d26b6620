// An Asio completion's error code as the service's Error, worded like every
// other system error text (asErrorText): "operation canceled", "end of file".
#pragma once

#include <boost/system/error_code.hpp>

#include "base/error.hpp"

namespace velmora::platform {

Error ioError(const boost::system::error_code& ec);

}  // namespace velmora::platform
