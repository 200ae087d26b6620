#include "platform/io_error.hpp"

#include "base/text.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {

Error ioError(const boost::system::error_code& ec) {
  // The system's own text where there is one: Asio's message for a Windows
  // code is in the ANSI code page, not UTF-8.
  if (ec.category() == boost::system::system_category())
    return Error(systemErrorText(static_cast<unsigned long>(ec.value())));
  return Error(asErrorText(ec.message()));
}

}  // namespace velmora::platform
