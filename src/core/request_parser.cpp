#include "core/request_parser.hpp"

#include <boost/beast/http/error.hpp>

#include <algorithm>

namespace velmora {

namespace beast = boost::beast;

RequestParser::RequestParser() {
  header_limit(requestHeaderLimit);
  body_limit(boost::none);
}

void RequestParser::on_request_impl(beast::http::verb, beast::string_view method,
                                    beast::string_view target, int version,
                                    beast::error_code&) {
  request.method = std::string(method);
  request.target = std::string(target);
  request.versionMinor = version % 10;
}

void RequestParser::on_field_impl(beast::http::field, beast::string_view name,
                                  beast::string_view value, beast::error_code&) {
  request.headers.add(std::string(name), std::string(value));
}

std::size_t RequestParser::on_body_impl(beast::string_view body, beast::error_code& ec) {
  return takeBody(body, ec);
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                              beast::error_code& ec) {
  return takeBody(body, ec);
}

std::size_t RequestParser::takeBody(beast::string_view body, beast::error_code& ec) {
  if (!keepBody_) return body.size();
  std::size_t room = maxBodySize + 1 - request.body.size();
  request.body.append(body.data(), std::min(body.size(), room));
  if (request.body.size() > maxBodySize) {
    bodyCut_ = true;
    ec = beast::http::error::body_limit;
  }
  return body.size();
}

}  // namespace velmora
