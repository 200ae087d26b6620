// The form fields of a POST as a browser sends them: the URL's query and
// an application/x-www-form-urlencoded body.
#pragma once

#include "base/error.hpp"
#include "core/http.hpp"
#include "core/url.hpp"

namespace velmora {

// Checks the query string and returns the body's fields. A body of another
// content type is not read and gives no fields. Fails on a query or body
// that cannot be decoded (a malformed escape, a ";" in a pair), a
// Content-Type that is not a valid media type, or a body over maxBodySize.
Result<QueryValues> readPostForm(const Request& request);

}  // namespace velmora
