// Parsing of package parts into pugixml trees, keeping everything that the
// writer must give back.
#pragma once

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

// Parses one part. An empty or malformed part, or one without a root
// element, fails with "parse <name>: <reason> at offset <n>".
Result<std::unique_ptr<pugi::xml_document>> parsePart(const std::string& name,
                                                      std::string_view bytes);

}  // namespace imgfill::docx
