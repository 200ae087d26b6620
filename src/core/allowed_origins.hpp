// The web origins whose pages may read the replies of the endpoints that
// browser apps use (ALLOWED_ORIGINS): a list of origins as browsers send
// them in the Origin header ("https://pos.example.com", "http://10.0.0.5:3000"),
// or "*" for any origin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velmora {

class AllowedOrigins {
 public:
  // No origin at all: replies carry no cross-origin headers.
  AllowedOrigins() = default;

  // Reads a comma-separated list, each entry trimmed: scheme http or https,
  // "://", a host (DNS name, IPv4 or [IPv6]) and an optional ":port",
  // nothing else; or "*" alone. An empty list allows no origin. The error
  // names the first entry that is not an origin.
  static Result<AllowedOrigins> parse(std::string_view list);

  bool none() const { return !any_ && origins_.empty(); }
  bool anyOrigin() const { return any_; }

  // Whether pages of `origin`, an Origin header as received, may read the
  // replies. Scheme and host compare without regard to case, and a default
  // port (:80 for http, :443 for https) is the same as none.
  bool allows(std::string_view origin) const;

  // The origins in the form browsers send them, for the log: "*" or
  // "https://pos.example.com, http://10.0.0.5:3000".
  std::string describe() const;

 private:
  bool any_ = false;
  std::vector<std::string> origins_;  // each in the form browsers send
};

}  // namespace velmora
