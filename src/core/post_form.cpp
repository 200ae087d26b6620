#include "core/post_form.hpp"

#include "core/media_type.hpp"

namespace velmora {

Result<QueryValues> readPostForm(const Request& request) {
  bool queryOk = true;
  parseQuery(request.rawQuery, &queryOk);
  if (!queryOk) return {{}, Error("invalid query string")};

  std::string contentType = request.headers.get("Content-Type");
  if (contentType.empty()) contentType = "application/octet-stream";
  auto [media, mediaErr] = parseMediaType(contentType);
  if (mediaErr) return {{}, mediaErr};
  if (media.type != "application/x-www-form-urlencoded") return {};

  if (request.body.size() > maxBodySize) return {{}, Error("form body too large")};
  bool bodyOk = true;
  QueryValues fields = parseQuery(request.body, &bodyOk);
  if (!bodyOk) return {{}, Error("invalid form body")};
  return {std::move(fields), {}};
}

}  // namespace velmora
