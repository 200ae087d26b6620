// A small HTML template engine that escapes every inserted value for the
// place it lands in, found when the template is parsed.
//
// Syntax: {{Name}} inserts a field; {{if Name}} ... {{end}} keeps its part
// only when the field is not empty. Fields are checked against a list at
// parse time. A value can land in HTML text, a quoted attribute value, or
// the query of a quoted URL attribute; anywhere else is a parse error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/html_context.hpp"

namespace velmora {

class HtmlTemplate {
 public:
  using FieldLookup = std::function<std::string_view(std::string_view name)>;

  static Result<HtmlTemplate> parse(std::string_view name, std::string_view text,
                                    const std::vector<std::string>& fields);

  std::string render(const FieldLookup& field) const;

 private:
  struct Node {
    enum class Kind { literal, value, section } kind;
    std::string text;  // the literal, or the field name
    InsertContext context = InsertContext::htmlText;
    std::vector<Node> children;  // of a section
  };
  static void renderNodes(const std::vector<Node>& nodes, const FieldLookup& field,
                          std::string& out);

  std::vector<Node> nodes_;
};

}  // namespace velmora
