// The page template engine: every value is escaped for where it lands, and
// templates that would put a value somewhere unsafe do not parse.
#include <gtest/gtest.h>

#include <map>

#include "camera_codes/html_template.hpp"
#include "core/html_escape.hpp"

namespace velmora {
namespace {

const std::vector<std::string> fields = {"A", "B"};

std::string render(const std::string& text, const std::map<std::string, std::string>& values) {
  auto [page, err] = HtmlTemplate::parse("t", text, fields);
  EXPECT_FALSE(err) << err.message();
  return page.render([&](std::string_view name) -> std::string_view {
    auto it = values.find(std::string(name));
    return it == values.end() ? std::string_view() : std::string_view(it->second);
  });
}

TEST(HtmlTemplate, EscapesByContext) {
  const std::string nasty = "<b x='1'>\"&\"</b>";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"text", "<p>{{A}}</p>", "<p>&lt;b x=&#39;1&#39;&gt;&#34;&amp;&#34;&lt;/b&gt;</p>"},
      {"attribute", "<input value=\"{{A}}\">",
       "<input value=\"&lt;b x=&#39;1&#39;&gt;&#34;&amp;&#34;&lt;/b&gt;\">"},
      {"single-quoted attribute", "<input value='{{A}}'>",
       "<input value='&lt;b x=&#39;1&#39;&gt;&#34;&amp;&#34;&lt;/b&gt;'>"},
      {"textarea", "<textarea rows=5>{{A}}</textarea>",
       "<textarea rows=5>&lt;b x=&#39;1&#39;&gt;&#34;&amp;&#34;&lt;/b&gt;</textarea>"},
      {"query value", "<a href=\"/x?token={{A}}&amp;k=1\">",
       "<a href=\"/x?token=%3cb%20x%3d%271%27%3e%22%26%22%3c%2fb%3e&amp;k=1\">"},
      {"after a comment", "<!-- {note} --><p>{{A}}</p>",
       "<!-- {note} --><p>&lt;b x=&#39;1&#39;&gt;&#34;&amp;&#34;&lt;/b&gt;</p>"},
      {"after a script", "<script>if (a<b) x='</p>'</script>{{A}}",
       "<script>if (a<b) x='</p>'</script>&lt;b x=&#39;1&#39;&gt;&#34;&amp;&#34;&lt;/b&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.text, {{"A", nasty}}), c.want) << c.name;
}

TEST(HtmlTemplate, KeepsSectionsOnlyForNonEmptyFields) {
  const std::string text = "[{{if A}}<p class=\"a\">{{A}}</p>{{end}}|{{if B}}{{B}}{{end}}]";
  EXPECT_EQ(render(text, {{"A", "x"}}), "[<p class=\"a\">x</p>|]");
  EXPECT_EQ(render(text, {{"B", "y"}}), "[|y]");
  EXPECT_EQ(render(text, {}), "[|]");
}

TEST(HtmlTemplate, RefusesUnsafePlacesAndBrokenActions) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"<script>var a = '{{A}}';</script>", "t:1: {{A}} is inside a script or style element"},
      {"<style>p{color:{{A}}}</style>", "t:1: {{A}} is inside a script or style element"},
      {"<p onclick=\"f('{{A}}')\">", "t:1: {{A}} is inside a script or style attribute"},
      {"<p style=\"color:{{A}}\">", "t:1: {{A}} is inside a script or style attribute"},
      {"<a href=\"{{A}}\">", "t:1: {{A}} is inside a URL before its query"},
      {"<a href=\"/x/{{A}}?q=1\">", "t:1: {{A}} is inside a URL before its query"},
      {"<input value={{A}}>", "t:1: {{A}} is in an attribute value without quotes"},
      {"<input {{A}}>", "t:1: {{A}} is inside a tag"},
      {"<{{A}}>", "t:1: {{A}} is inside a tag"},
      {"<!-- {{A}} -->", "t:1: {{A}} is inside a comment or declaration"},
      {"\n\n{{C}}", "t:3: unknown field \"C\""},
      {"{{if C}}{{end}}", "t:1: unknown field \"C\""},
      {"x\n{{A}", "t:2: unclosed action"},
      {"{{end}}", "t:1: {{end}} without {{if}}"},
      {"a\n{{if A}}b", "t:2: {{if}} without {{end}}"},
      {"{{if A}}<p class=\"{{end}}\">",
       "t:1: {{if}} and its {{end}} are in different HTML contexts"},
  };
  for (const auto& c : cases) {
    auto err = HtmlTemplate::parse("t", c.text, fields).err;
    EXPECT_EQ(err.message(), c.error) << c.text;
  }
}

TEST(HtmlEscape, QueryValuesKeepOnlyUnreservedCharacters) {
  EXPECT_EQ(escapeQueryValue("enc:AZaz09-_.~"), "enc%3aAZaz09-_.~");
  EXPECT_EQ(escapeQueryValue("a b+c/d?e#f&g=h\xC3\xA4"), "a%20b%2bc%2fd%3fe%23f%26g%3dh%c3%a4");
  EXPECT_EQ(escapeHtml(std::string("a\0b", 3)),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace velmora
