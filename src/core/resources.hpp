// Files from resources/ compiled into the binary at build time.
#pragma once

#include <string_view>

namespace velmora {

// The bytes of resources/<name>, or empty when there is no such file.
std::string_view resource(std::string_view name);

}  // namespace velmora
