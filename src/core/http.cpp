#include "core/http.hpp"

#include <algorithm>

namespace velmora {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (sameName(k, name)) return v;
  return "";
}

bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return sameName(f.first, name); });
}

void Headers::set(std::string_view name, std::string value) {
  remove(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return sameName(f.first, name); });
}

Task<bool> ResponseWriter::send(std::string_view data) {
  if (!write(data)) co_return false;
  bool sent = co_await flush();
  co_return sent;
}

Task<bool> ResponseWriter::complete() { co_return true; }

void ResponseWriter::limitSendBuffer(std::size_t /*bytes*/) {}

void writeTextError(ResponseWriter& w, int status, std::string_view message) {
  Headers& h = w.header();
  h.remove("Content-Length");
  h.set("Content-Type", "text/plain; charset=utf-8");
  h.set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  std::string body(message);
  body += '\n';
  w.write(body);
}

void writeTextError(ResponseWriter& w, const Error& err, int fallback) {
  auto reply = err.statusReply();
  writeTextError(w, reply ? reply->status : fallback, err.message());
}

void writeJsonReply(ResponseWriter& w, std::string_view compactJson) {
  w.header().set("Content-Type", "application/json");
  w.writeHeader(200);
  std::string body(compactJson);
  body += '\n';
  w.write(body);
}

}  // namespace velmora
