// Follows an HTML document as a browser's tokenizer would, just far enough
// to tell what a value inserted at the current point would become: text,
// an attribute value, a URL query value, or something no value may be put
// into (script, style, comments, event handlers, tag syntax).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

enum class InsertContext {
  htmlText,        // between tags, and inside <textarea> and <title>
  attributeValue,  // inside a quoted attribute value
  queryValue,      // inside the query of a quoted URL attribute value
  refused,         // anywhere else
};

class HtmlContext {
 public:
  // Moves the state over literal template text.
  void advance(std::string_view literal);

  // How a value inserted here must be escaped; `why` says why when refused.
  InsertContext insertContext(std::string* why = nullptr) const;

  // Whether both points are in the same place of the HTML grammar, so that
  // text between them can be left out without changing what follows.
  bool sameContext(const HtmlContext& other) const;

 private:
  enum class State {
    text,
    tagOpen,     // just after "<"
    endTagOpen,  // just after "</"
    markupOpen,  // just after "<!"
    markupDash,  // just after "<!-"
    tagName,     // inside the name of a start or end tag
    inTag,       // between attributes
    attrName,
    afterAttrName,
    beforeValue,
    quotedValue,
    unquotedValue,
    comment,        // <!-- ... -->
    declaration,    // <!DOCTYPE ...> and the like
    rawText,        // the content of <script> or <style>
    escapableText,  // the content of <textarea> or <title>
  };

  void endTag();
  void step(char c);

  State state_ = State::text;
  bool endTag_ = false;   // the tag being read is an end tag
  std::string tagName_;   // lower case
  std::string attrName_;  // lower case
  char quote_ = 0;
  bool sawQuery_ = false;  // a "?" came earlier in the current attribute value
  std::string pending_;    // recent characters, to find "-->" and "</name"
  std::string rawEnd_;     // the tag name that ends raw or escapable text
};

}  // namespace velmora
