#include "platform/io_wait.hpp"

#include "base/text.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {

Error ioError(const boost::system::error_code& code) {
  if (code.category() == boost::system::system_category()) {
    return Error(systemErrorText(static_cast<unsigned long>(code.value())));
  }
  return Error(asErrorText(code.message()));
}

}  // namespace velmora::platform
