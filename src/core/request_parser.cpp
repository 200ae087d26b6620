#include "core/request_parser.hpp"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <type_traits>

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
  fieldBytes_ += name.size() + value.size();
}

std::size_t RequestParser::heldBytes() const {
  using Field = std::remove_cvref_t<decltype(request.headers.fields())>::value_type;
  return request.method.capacity() + request.target.capacity() + fieldBytes_ +
         request.headers.fields().capacity() * sizeof(Field) + request.body.capacity();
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
  // A body of known length gets its room at once: it is not copied as it
  // grows, and what it holds from the start is what it will hold.
  if (request.body.empty() && content_length())
    request.body.reserve(std::min<std::uint64_t>(*content_length(), maxBodySize + 1));
  std::size_t room = maxBodySize + 1 - request.body.size();
  request.body.append(body.data(), std::min(body.size(), room));
  if (request.body.size() > maxBodySize) {
    bodyCut_ = true;
    ec = beast::http::error::body_limit;
  }
  return body.size();
}

}  // namespace velmora
