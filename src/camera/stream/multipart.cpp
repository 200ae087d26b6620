#include "camera/stream/multipart.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"

namespace velmora {
namespace {

const std::string boundaryLine = "--" + std::string(streamBoundary);
const std::string closingLine = boundaryLine + "--";

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The Content-Length value: digits only, at most PartReader::maxBodyBytes.
bool parseLength(std::string_view text, std::size_t& length) {
  std::string digits = trimSpace(text);
  if (digits.empty() || digits.size() > 9) return false;
  const char* last = digits.data() + digits.size();
  auto [end, err] = std::from_chars(digits.data(), last, length);
  return err == std::errc() && end == last && length <= PartReader::maxBodyBytes;
}

}  // namespace

void setStreamReplyHeaders(Headers& headers) {
  headers.set("Content-Type",
              "multipart/x-mixed-replace; boundary=" + std::string(streamBoundary));
  headers.set("Cache-Control", "no-store");
}

std::string jpegPart(std::string_view jpeg) {
  std::string part = boundaryLine + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                     std::to_string(jpeg.size()) + "\r\n\r\n";
  part += jpeg;
  part += "\r\n";
  return part;
}

PartReader::State PartReader::feed(std::string_view bytes, std::vector<SharedPart>& parts) {
  while (!bytes.empty() && state_ == State::reading) {
    std::string& part = pending_.bytes;
    if (step_ == Step::body) {
      std::size_t take = std::min(bytes.size(), pending_.bodyOffset + contentLength_ - part.size());
      part.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (part.size() == pending_.bodyOffset + contentLength_) step_ = Step::bodyEnd;
      continue;
    }
    if (step_ == Step::bodyEnd) {
      // The body's own line end: "\r\n" (a bare "\n" is taken too).
      char c = bytes.front();
      bool afterCr = part.size() > pending_.bodyOffset + contentLength_;
      if (c == '\r' && !afterCr) {
        part += c;
        bytes.remove_prefix(1);
      } else if (c == '\n') {
        part += c;
        bytes.remove_prefix(1);
        finishPart(parts);
      } else {
        return breakOff();
      }
      continue;
    }
    // Boundary and header lines, each taken up to its line end.
    std::size_t lineEnd = bytes.find('\n');
    std::size_t take = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    if (part.size() + take > maxHeaderBytes) return breakOff();
    part.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (lineEnd == std::string_view::npos) continue;
    std::string_view line = withoutLineEnd(std::string_view(part).substr(lineStart_));
    lineStart_ = part.size();
    if (step_ == Step::boundary) {
      if (line.empty()) {
        // Blank lines between parts carry nothing: dropped.
        part.clear();
        lineStart_ = 0;
      } else if (line == boundaryLine) {
        step_ = Step::headers;
      } else if (line == closingLine) {
        pending_ = {};
        state_ = State::ended;
      } else {
        return breakOff();
      }
    } else if (!takeHeaderLine(line)) {
      return breakOff();
    }
  }
  return state_;
}

bool PartReader::takeHeaderLine(std::string_view line) {
  if (line.empty()) {
    // The blank line after the headers: the body follows.
    if (!haveLength_) return false;
    pending_.bodyOffset = pending_.bytes.size();
    pending_.bodySize = contentLength_;
    std::string whole = buffers_->take(pending_.bodyOffset + contentLength_ + 2);
    whole.append(pending_.bytes);
    pending_.bytes.swap(whole);
    step_ = contentLength_ > 0 ? Step::body : Step::bodyEnd;
    return true;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  if (toLowerAscii(trimSpace(line.substr(0, colon))) != "content-length") return true;
  if (haveLength_ || !parseLength(line.substr(colon + 1), contentLength_)) return false;
  haveLength_ = true;
  return true;
}

void PartReader::finishPart(std::vector<SharedPart>& parts) {
  parts.push_back(buffers_->share(std::move(pending_)));
  pending_ = {};
  step_ = Step::boundary;
  lineStart_ = 0;
  contentLength_ = 0;
  haveLength_ = false;
}

PartReader::State PartReader::breakOff() {
  pending_ = {};
  state_ = State::broken;
  return state_;
}

}  // namespace velmora
