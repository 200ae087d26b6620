// Reads one request into our own records as it arrives. Beast's own field
// container refuses values over 64 KiB, while a request may carry up to
// 1 MiB of header. The body is kept (up to maxBodySize + 1 bytes; reading
// stops there) or dropped as it arrives, whichever its route asks for.
#pragma once

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>

#include "core/http.hpp"

namespace velmora {

// The most a request's start line and header fields may take together.
inline constexpr std::size_t requestHeaderLimit = 1 << 20;

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser();

  Request request;

  // Whether body bytes go into request.body; decided once the head is read.
  void keepBody(bool keep) { keepBody_ = keep; }
  // The body went past maxBodySize and its rest was not read.
  bool bodyCut() const { return bodyCut_; }
  // The memory the request holds so far: its start line, its fields and
  // the room of its kept body.
  std::size_t heldBytes() const;

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version,
                       boost::beast::error_code&) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                     boost::beast::string_view value, boost::beast::error_code&) override;
  void on_header_impl(boost::beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&,
                         boost::beast::error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                            boost::beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  std::size_t takeBody(boost::beast::string_view body, boost::beast::error_code& ec);

  bool keepBody_ = false;
  bool bodyCut_ = false;
  // The names and values of the fields.
  std::size_t fieldBytes_ = 0;
};

}  // namespace velmora
