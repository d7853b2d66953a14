// Writes a pugixml tree back as XML text, the form every re-serialised part
// of a saved package has: whole, or a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "zip/piece_stream.h"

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

// The text of writeXml made a piece at a time into one reused buffer, so
// that a part of any size is written with a few dozen kilobytes: a piece
// ends after the first node that brings it to `pieceSize` bytes (a single
// node with more text than that makes a longer piece). The buffer is freed
// once the last piece has been taken. A text of at most kKeptText bytes is
// made once, by size(), and kept for the pieces instead of being made again
// (making the text of the large benchmark input's main part took 2 ms). It
// is kept in blocks, not in one string that grows: each growth copied the
// text into fresh memory, and the faults of those pages were a quarter of
// the time spent making it.
// REQUIRES: `document` outlives this object and does not change while it is
// read.
class XmlPieces final : public zip::PieceStream {
 public:
  static constexpr std::size_t kDefaultPieceSize = std::size_t{64} << 10;
  static constexpr std::size_t kKeptText = std::size_t{2} << 20;

  explicit XmlPieces(const pugi::xml_document& document, std::size_t pieceSize = kDefaultPieceSize);

  // Made on the first call and kept when short, else counted over the tree.
  std::uint64_t size() override;
  std::string_view next() override;
  void rewind() override;

 private:
  const pugi::xml_document& document_;
  std::size_t pieceSize_;
  bool begun_ = false;
  pugi::xml_node node_;  // the next node to write; null once all is written
  std::string buffer_;
  std::optional<std::uint64_t> size_;
  bool keptWhole_ = false;          // kept_ holds the whole text
  std::vector<std::string> kept_;   // the text, block after block
  std::size_t keptBlock_ = 0;       // the block the next piece starts in
  std::size_t keptAt_ = 0;          // and where in it
};

// The start tag of `element` as the text above writes it: its name and
// attributes, then ">" or, without children, "/>".
std::string startTag(pugi::xml_node element);

// The text of writeXml made in steps, for a tree whose later nodes still
// change: each step writes the nodes up to a given one and keeps its place.
// The document element's start tag is written as `rootStart` says: the tag
// it will have once the text is whole (attributes added at the end).
// REQUIRES: `document` outlives this object; between steps, nothing changes
// that the steps have written, nor the node a step stopped at's place.
class XmlInOrder {
 public:
  XmlInOrder(const pugi::xml_document& document, std::string rootStart);

  // Appends the text of the nodes from where the last step stopped up to
  // `stop`, which is not written (null: to the end), and returns true on
  // reaching it; returns false as soon as `out` holds `enough` bytes, to be
  // called again.
  // REQUIRES: `stop` is null or a node that the walk comes to.
  bool writeUntil(pugi::xml_node stop, std::string& out, std::size_t enough);

  // Whether the whole text is written.
  bool atEnd() const { return begun_ && !node_; }

  const std::string& rootStart() const { return rootStart_; }

 private:
  const pugi::xml_document& document_;
  std::string rootStart_;
  bool begun_ = false;
  pugi::xml_node node_;  // the next node to write
};

}  // namespace imgfill::docx
