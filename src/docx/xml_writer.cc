#include "docx/xml_writer.h"

#include <array>
#include <cstring>

namespace imgfill::docx {

namespace {

// For each byte, the text that replaces it, or null when it stays.
const std::array<const char*, 256> kEscapes = [] {
  std::array<const char*, 256> t{};
  t['&'] = "&amp;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&#34;";
  t['\''] = "&#39;";
  t['\t'] = "&#x9;";
  t['\n'] = "&#xA;";
  t['\r'] = "&#xD;";
  return t;
}();

void appendOpen(std::string& out, pugi::xml_node element) {
  out += '<';
  out += element.name();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    appendEscaped(out, a.value());
    out += '"';
  }
}

void appendCdata(std::string& out, std::string_view text) {
  // "]]>" cannot stand inside a section: split it across two sections.
  out += "<![CDATA[";
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("]]>", from)) != std::string_view::npos; from = end + 2) {
    out.append(text.substr(from, end + 2 - from));
    out += "]]><![CDATA[";
  }
  out.append(text.substr(from));
  out += "]]>";
}

// Writes a node that is not an element, or the start of an element.
void appendStart(std::string& out, pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_element:
      appendOpen(out, node);
      out += node.first_child() ? ">" : "/>";
      break;
    case pugi::node_pcdata:
      // Outside the root only white space can stand, and it means nothing;
      // escaped there it would not even be well-formed.
      if (node.parent().type() != pugi::node_document) appendEscaped(out, node.value());
      break;
    case pugi::node_cdata:
      appendCdata(out, node.value());
      break;
    case pugi::node_comment:
      out += "<!--";
      out += node.value();
      out += "-->";
      break;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      if (*node.value() != '\0') {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      break;
    case pugi::node_doctype:
      out += "<!DOCTYPE ";
      out += node.value();
      out += '>';
      break;
    case pugi::node_declaration:
    case pugi::node_document:
    case pugi::node_null:
      break;
  }
}

void appendEnd(std::string& out, pugi::xml_node element) {
  out += "</";
  out += element.name();
  out += '>';
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p != end; ++p) {
    const char* replacement = kEscapes[static_cast<unsigned char>(*p)];
    if (replacement == nullptr) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    out += replacement;
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

std::string writeXml(const pugi::xml_document& document) {
  std::string out(kXmlDeclarationLine);
  pugi::xml_node node = document.first_child();
  while (node) {
    appendStart(out, node);
    if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    // Climb until a node with a next sibling, closing the elements left.
    while (!node.next_sibling()) {
      node = node.parent();
      if (!node || node.type() == pugi::node_document) return out;
      appendEnd(out, node);
    }
    node = node.next_sibling();
  }
  return out;
}

}  // namespace imgfill::docx
