// The platform part of the local address facility: the addresses of the
// system's network interfaces, unfiltered.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <vector>

namespace velmora::platform {

// Every unicast address of every interface, in the system's order; empty
// when the system does not list them.
std::vector<boost::asio::ip::address> interfaceAddresses();

}  // namespace velmora::platform
