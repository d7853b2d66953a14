// Writes a pugixml tree back as XML text, the form every re-serialised part
// of a saved package has.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace imgfill::docx {

// The declaration each written part starts with, followed by a line feed.
inline constexpr std::string_view kXmlDeclarationLine =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The declaration line, then every node of `document` in order: elements
// with their attributes in order, text, CDATA sections, comments, processing
// instructions and the doctype; a declaration node of the tree is left out.
// Text and attribute values are escaped so that any reader gets them back
// exactly: & < > " ' TAB LF CR as &amp; &lt; &gt; &#34; &#39; &#x9; &#xA;
// &#xD;. Elements without children are written as <name/>.
// Iterative: nesting depth costs no stack. Thread-safe for distinct trees.
std::string writeXml(const pugi::xml_document& document);

// Appends `text` escaped as above.
void appendEscaped(std::string& out, std::string_view text);

}  // namespace imgfill::docx
