// Ids of drawing objects (the id attribute of wp:docPr elements). Readers
// demand them unique across the whole document, headers, footers, notes and
// text boxes included, so new pictures must avoid every one in the package.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace imgfill::docx {

// Adds to `ids` the id of every docPr element (any prefix) in the XML text.
// A light scan of the text, not a parse: it runs over every XML part of the
// package, most of which are never parsed. Ids that are not plain decimal
// numbers are skipped: they cannot collide with the numbers we write.
void collectDrawingIds(std::string_view xml, std::set<std::uint64_t>& ids);

// The same scan over a part that arrives in pieces, holding only the tail
// of the last tag that has not ended yet (a tag cannot hold "<" before its
// end). Finds what collectDrawingIds finds in the whole text, except in a
// docPr start tag longer than a megabyte.
class DrawingIdScanner {
 public:
  explicit DrawingIdScanner(std::set<std::uint64_t>& ids) : ids_(ids) {}
  void feed(std::string_view piece);
  // Scans what is left. Call once, after the last piece.
  void finish();

 private:
  std::set<std::uint64_t>& ids_;
  std::string pending_;
};

}  // namespace imgfill::docx
