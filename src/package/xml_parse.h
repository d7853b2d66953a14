// Parsing of package parts into pugixml trees, keeping everything that the
// writer must give back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/error.h"

namespace imgfill::docx {

// White-space-only text, comments, processing instructions and the doctype
// are kept; CDATA, character references and line ends are read as XML
// requires (attribute white space becomes spaces, CR LF becomes LF).
// Entities are never expanded: pugixml knows no DTD.
inline constexpr unsigned kPartParseOptions = pugi::parse_default | pugi::parse_ws_pcdata |
                                              pugi::parse_comments | pugi::parse_pi |
                                              pugi::parse_doctype;

// The most memory that the parsed parts of one document may hold at once:
// the text the XML library keeps of each part and the tree it builds. Real
// documents take a few megabytes; a part of nothing but empty paragraphs
// takes about eleven times its size.
inline constexpr std::uint64_t kDocumentXmlBudget = std::uint64_t{512} << 20;

// What the parsed parts of one document hold: every parse adds what it
// took; who drops a tree gives its share back.
struct XmlBudget {
  std::uint64_t used = 0;
  std::uint64_t limit = kDocumentXmlBudget;
};

// Parses one part, counting what its tree takes into `budget`. An empty or
// malformed part, or one without a root element, fails with
// "parse <name>: <reason> at offset <n>"; a part whose tree would take the
// budget past its limit with "parse <name>: the document's parsed XML would
// take more than 512 MiB", and its tree is dropped.
// REQUIRES: useHeapAwareXmlMemory() was called (opening a document does),
// or the budget counts nothing.
Result<std::unique_ptr<pugi::xml_document>> parsePart(const std::string& name, std::string_view bytes,
                                                      XmlBudget& budget);

}  // namespace imgfill::docx
