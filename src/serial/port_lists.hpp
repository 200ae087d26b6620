// "/ports", "/serial/ports", "/usb/ports": rescan and list the ports with
// their classes; and the start-up summary of the catalogue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/http.hpp"
#include "serial/port_catalog.hpp"

namespace velmora {

// One port in a class list of a reply.
struct portInfo {
  std::string port;
  std::optional<std::string> device;  // left out when there is none
  bool first = false;                 // left out when false
};

std::vector<portInfo> portInfoList(const std::vector<std::string>& ports,
                                   const DescriptionTable& devices);

// `catalog` must outlive the handlers.
Handler listPortsHandler(portCatalog& catalog);
Handler listClassPortsHandler(portCatalog& catalog, std::string kind, std::string logTag,
                              std::string jsonKey);

void logSavedPorts(const portCatalog& catalog);

}  // namespace velmora
