#include "camera_codes/html_template.hpp"

#include <algorithm>

#include "core/html_escape.hpp"
#include "core/text.hpp"

namespace velmora {
namespace {

// Reads the template once, front to back, keeping the HTML context and the
// stack of open sections.
class Parser {
 public:
  Parser(std::string_view name, std::string_view text, const std::vector<std::string>& fields)
      : name_(name), text_(text), fields_(fields) {}

  template <typename Node>
  Error run(std::vector<Node>& root) {
    struct Open {
      std::vector<Node>* nodes;
      HtmlContext context;  // where the section began
      std::size_t line;
    };
    std::vector<Open> stack{{&root, {}, 0}};
    std::size_t pos = 0;
    while (pos < text_.size()) {
      std::size_t open = text_.find("{{", pos);
      std::string_view literal =
          text_.substr(pos, open == std::string_view::npos ? open : open - pos);
      if (!literal.empty()) {
        stack.back().nodes->push_back({Node::Kind::literal, std::string(literal), {}, {}});
        context_.advance(literal);
      }
      if (open == std::string_view::npos) break;
      std::size_t close = text_.find("}}", open + 2);
      if (close == std::string_view::npos) return failAt(open, "unclosed action");
      std::string action = trimSpace(text_.substr(open + 2, close - open - 2));
      pos = close + 2;

      if (action == "end") {
        if (stack.size() == 1) return failAt(open, "{{end}} without {{if}}");
        if (!stack.back().context.sameContext(context_))
          return failAt(open, "{{if}} and its {{end}} are in different HTML contexts");
        stack.pop_back();
        continue;
      }
      bool section = action.starts_with("if ");
      std::string field = section ? trimSpace(action.substr(3)) : action;
      if (std::find(fields_.begin(), fields_.end(), field) == fields_.end())
        return failAt(open, "unknown field " + quote(field));
      if (section) {
        auto& nodes = *stack.back().nodes;
        nodes.push_back({Node::Kind::section, field, {}, {}});
        stack.push_back({&nodes.back().children, context_, lineOf(open)});
        continue;
      }
      std::string why;
      InsertContext context = context_.insertContext(&why);
      if (context == InsertContext::refused) return failAt(open, "{{" + field + "}} is " + why);
      stack.back().nodes->push_back({Node::Kind::value, field, context, {}});
    }
    if (stack.size() > 1)
      return Error(name_ + ":" + std::to_string(stack.back().line) + ": {{if}} without {{end}}");
    return {};
  }

 private:
  std::size_t lineOf(std::size_t offset) const {
    return 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + offset, '\n'));
  }
  Error failAt(std::size_t offset, const std::string& what) const {
    return Error(name_ + ":" + std::to_string(lineOf(offset)) + ": " + what);
  }

  std::string name_;
  std::string_view text_;
  const std::vector<std::string>& fields_;
  HtmlContext context_;
};

}  // namespace

Result<HtmlTemplate> HtmlTemplate::parse(std::string_view name, std::string_view text,
                                         const std::vector<std::string>& fields) {
  HtmlTemplate parsed;
  if (Error err = Parser(name, text, fields).run(parsed.nodes_)) return {{}, err};
  return {std::move(parsed), {}};
}

std::string HtmlTemplate::render(const FieldLookup& field) const {
  std::string out;
  renderNodes(nodes_, field, out);
  return out;
}

void HtmlTemplate::renderNodes(const std::vector<Node>& nodes, const FieldLookup& field,
                               std::string& out) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::literal:
        out += node.text;
        break;
      case Node::Kind::section:
        if (!field(node.text).empty()) renderNodes(node.children, field, out);
        break;
      case Node::Kind::value:
        std::string_view value = field(node.text);
        out += node.context == InsertContext::queryValue ? escapeHtml(escapeQueryValue(value))
                                                         : escapeHtml(value);
        break;
    }
  }
}

}  // namespace velmora
