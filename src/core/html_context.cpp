#include "core/html_context.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmora {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isUrlAttribute(const std::string& name) {
  return name == "href" || name == "src" || name == "action" || name == "formaction" ||
         name == "poster" || name == "cite";
}

// Attributes whose value is script, style or a document of its own.
bool isCodeAttribute(const std::string& name) {
  return name.starts_with("on") || name == "style" || name == "srcdoc";
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

void HtmlContext::advance(std::string_view literal) {
  for (char c : literal) step(c);
}

void HtmlContext::endTag() {
  if (!endTag_ && (tagName_ == "script" || tagName_ == "style")) {
    state_ = State::rawText;
    rawEnd_ = "</" + tagName_;
  } else if (!endTag_ && (tagName_ == "textarea" || tagName_ == "title")) {
    state_ = State::escapableText;
    rawEnd_ = "</" + tagName_;
  } else {
    state_ = State::text;
  }
  pending_.clear();
}

void HtmlContext::step(char c) {
  switch (state_) {
    case State::text:
      if (c == '<') state_ = State::tagOpen;
      break;
    case State::tagOpen:
      if (isAsciiLetter(c)) {
        state_ = State::tagName;
        endTag_ = false;
        tagName_ = std::string(1, lower(c));
      } else if (c == '/') {
        state_ = State::endTagOpen;
      } else if (c == '!') {
        state_ = State::markupOpen;
      } else if (c != '<') {
        state_ = State::text;  // a lone "<" is text
      }
      break;
    case State::endTagOpen:
      if (isAsciiLetter(c)) {
        state_ = State::tagName;
        endTag_ = true;
        tagName_ = std::string(1, lower(c));
      } else {
        state_ = c == '>' ? State::text : State::declaration;
      }
      break;
    case State::markupOpen:
      state_ = c == '-' ? State::markupDash : c == '>' ? State::text : State::declaration;
      break;
    case State::markupDash:
      state_ = c == '-' ? State::comment : c == '>' ? State::text : State::declaration;
      pending_.clear();
      break;
    case State::tagName:
      if (isSpace(c) || c == '/') {
        state_ = State::inTag;
      } else if (c == '>') {
        endTag();
      } else {
        tagName_ += lower(c);
      }
      break;
    case State::inTag:
      if (c == '>') {
        endTag();
      } else if (!isSpace(c) && c != '/') {
        state_ = State::attrName;
        attrName_ = std::string(1, lower(c));
      }
      break;
    case State::attrName:
      if (isSpace(c)) {
        state_ = State::afterAttrName;
      } else if (c == '=') {
        state_ = State::beforeValue;
      } else if (c == '>') {
        endTag();
      } else if (c == '/') {
        state_ = State::inTag;
      } else {
        attrName_ += lower(c);
      }
      break;
    case State::afterAttrName:
      if (c == '=') {
        state_ = State::beforeValue;
      } else if (c == '>') {
        endTag();
      } else if (!isSpace(c) && c != '/') {
        state_ = State::attrName;
        attrName_ = std::string(1, lower(c));
      }
      break;
    case State::beforeValue:
      if (c == '"' || c == '\'') {
        state_ = State::quotedValue;
        quote_ = c;
        sawQuery_ = false;
      } else if (c == '>') {
        endTag();
      } else if (!isSpace(c)) {
        state_ = State::unquotedValue;
      }
      break;
    case State::quotedValue:
      if (c == quote_) {
        state_ = State::inTag;
      } else if (c == '?') {
        sawQuery_ = true;
      }
      break;
    case State::unquotedValue:
      if (isSpace(c)) {
        state_ = State::inTag;
      } else if (c == '>') {
        endTag();
      }
      break;
    case State::comment:
      pending_ += c;
      if (pending_.size() > 3) pending_.erase(0, pending_.size() - 3);
      if (pending_ == "-->") {
        state_ = State::text;
        pending_.clear();
      }
      break;
    case State::declaration:
      if (c == '>') state_ = State::text;
      break;
    case State::rawText:
    case State::escapableText:
      pending_ += c;
      if (pending_.size() > rawEnd_.size()) pending_.erase(0, pending_.size() - rawEnd_.size());
      if (endsWithIgnoringCase(pending_, rawEnd_)) {
        state_ = State::tagName;
        endTag_ = true;
        tagName_ = rawEnd_.substr(2);
        pending_.clear();
      }
      break;
  }
}

bool HtmlContext::sameContext(const HtmlContext& other) const {
  if (state_ != other.state_) return false;
  switch (state_) {
    case State::text:
    case State::declaration:
      return true;
    case State::rawText:
    case State::escapableText:
      return rawEnd_ == other.rawEnd_ && pending_ == other.pending_;
    case State::quotedValue:
      return quote_ == other.quote_ && attrName_ == other.attrName_ && sawQuery_ == other.sawQuery_;
    default:
      return tagName_ == other.tagName_ && endTag_ == other.endTag_ &&
             attrName_ == other.attrName_ && pending_ == other.pending_;
  }
}

InsertContext HtmlContext::insertContext(std::string* why) const {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return InsertContext::refused;
  };
  switch (state_) {
    case State::text:
    case State::escapableText:
      return InsertContext::htmlText;
    case State::quotedValue:
      if (isCodeAttribute(attrName_)) return refuse("inside a script or style attribute");
      if (isUrlAttribute(attrName_))
        return sawQuery_ ? InsertContext::queryValue : refuse("inside a URL before its query");
      return InsertContext::attributeValue;
    case State::rawText:
      return refuse("inside a script or style element");
    case State::comment:
    case State::declaration:
      return refuse("inside a comment or declaration");
    case State::unquotedValue:
    case State::beforeValue:
      return refuse("in an attribute value without quotes");
    default:
      return refuse("inside a tag");
  }
}

}  // namespace velmora
