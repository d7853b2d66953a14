// Finds the picture placeholders [图:LINK] in the runs of the body paragraphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace re2 {
class RE2;
}

namespace imgfill {

namespace docx {
class Document;
}

// One placeholder in the text of one run; offsets are bytes into `original`.
struct placeholderMatch {
  std::string url;    // the link exactly as captured
  std::int64_t start;  // offset of the opening "["
  std::int64_t end;    // offset just past the closing "]"
  // The index of `url` in the scan's `urls`, by which the placeholder's
  // picture is looked up; 0 from findPlaceholders, which keeps no list.
  std::size_t link = 0;
};

// One run that holds at least one placeholder.
struct runPlaceholder {
  std::int64_t runIndex;  // position among the element children of the paragraph
  std::string original;   // the run's text as scanned
  pugi::xml_node run;     // the w:r element (non-owning)
  std::vector<placeholderMatch> matches;
};

// One body paragraph that holds at least one placeholder.
struct paragraphPlaceholders {
  pugi::xml_node paragraph;  // the w:p element (non-owning)
  std::vector<runPlaceholder> runs;
};

struct PlaceholderScan {
  std::vector<paragraphPlaceholders> placeholders;  // document order
  std::vector<std::string> urls;  // distinct links, in order of first appearance
};

// Scans the body paragraphs of `document`. Reads only; cannot fail. The
// records point into the document and are valid until it is changed.
PlaceholderScan collectPlaceholders(docx::Document& document);

// The same for a w:body element (a null node gives an empty scan). Only the
// paragraphs directly in the body are searched, and in them only the runs
// directly in the paragraph: tables, hyperlinks and the like are passed over.
// A paragraph's children are counted by element, so the index of a run does
// not depend on the white space that the XML reader kept between elements.
PlaceholderScan collectPlaceholders(pugi::xml_node body);

// The contents of the run's w:t children, concatenated in order; every other
// child of the run contributes nothing. Names match by namespace, whatever
// prefix the document binds to the main namespace.
std::string extractRunText(pugi::xml_node run);

// Appends the character content of one text element (all its character
// data and CDATA pieces) to `out`.
void appendElementText(pugi::xml_node text, std::string& out);

// Every placeholder of `text`, leftmost first, without overlaps.
std::vector<placeholderMatch> findPlaceholders(std::string_view text);

// The compiled placeholder pattern, built once, read-only, thread-safe.
const re2::RE2& placeholderRe();

}  // namespace imgfill
