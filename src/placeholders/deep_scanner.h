// Finds the picture placeholders wherever a reader of the document sees
// text: in every paragraph of a part (table cells at any depth, content
// controls, text boxes, inserted text, smart tags, custom XML), read across
// the runs of the paragraph and into its hyperlinks. Deleted text, field
// instructions and moved-away text are never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "layout/word_scope.h"
#include "placeholders/scanner.h"

namespace imgfill {

// One text element (w:t) of a paragraph and where its text stands in the
// paragraph's text.
struct TextPiece {
  pugi::xml_node text;  // the w:t element (non-owning)
  std::int64_t start;   // byte offset of its text in the paragraph's text
  std::string value;    // its text as scanned
  // The innermost hyperlink its run stands in, as an index into the
  // paragraph's `hyperlinks`; -1 when it stands in none.
  std::int64_t hyperlink = -1;
};

// A hyperlink between a paragraph and some of its runs, and the hyperlink
// it stands in itself (an index into the same list, -1 for none).
struct EnclosingHyperlink {
  pugi::xml_node element;  // the w:hyperlink element (non-owning)
  std::int64_t outer;
  const docx::WordScope* scope;  // the bindings inside it, owned by the scan
};

// One paragraph whose text holds at least one placeholder. The paragraph's
// text is the text of its pieces joined in order: the text of its own runs,
// also those inside hyperlinks and other inline wrappers, but not that of
// paragraphs nested in it (text boxes), which have records of their own.
struct ParagraphText {
  pugi::xml_node paragraph;  // the w:p element (non-owning)
  std::vector<TextPiece> pieces;  // every piece of the paragraph, in order
  std::vector<placeholderMatch> matches;  // offsets into the joined text
  std::vector<EnclosingHyperlink> hyperlinks;  // those around its runs, outer before inner
};

struct DeepPlaceholderScan {
  std::vector<ParagraphText> paragraphs;  // document order, part by part
  std::vector<std::string> urls;  // distinct links, in order of first appearance
  std::size_t placeholderCount = 0;  // every match, duplicates included
  // The scopes that `paragraphs` point to.
  std::shared_ptr<const std::deque<docx::WordScope>> scopes;
};

// Scans the given parts' root elements in order (w:document, w:hdr, w:ftr,
// w:footnotes, w:endnotes). Reads only; cannot fail. The walk keeps its own
// stack: any nesting depth is fine, and the time is linear in the size of
// the trees. The records point into
// the trees and are valid until they are changed.
DeepPlaceholderScan collectDeepPlaceholders(const std::vector<pugi::xml_node>& roots);

// How many placeholders the scan over `roots` would find, without keeping
// records.
std::size_t countDeepPlaceholders(const std::vector<pugi::xml_node>& roots);

}  // namespace imgfill
