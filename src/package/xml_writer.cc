#include "package/xml_writer.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "package/picture_markup.h"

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

// Stands in for the text where only its length is wanted: counts what
// would be appended.
class TextSize {
 public:
  TextSize& operator+=(char) {
    ++bytes_;
    return *this;
  }
  TextSize& operator+=(const char* text) {
    bytes_ += std::strlen(text);
    return *this;
  }
  void append(const char*, std::size_t size) { bytes_ += size; }
  void append(std::string_view text) { bytes_ += text.size(); }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
};

// For each byte, the length of what stands for it in escaped text.
const std::array<std::uint8_t, 256> kEscapedLengths = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    t[c] = static_cast<std::uint8_t>(kEscapes[c] != nullptr ? std::strlen(kEscapes[c]) : 1);
  }
  return t;
}();

// Everything below writes into `Out`: an std::string, or a TextSize.

// Counting needs one pass over the text, not one to find its end and one
// to look at each byte.
void escapeInto(TextSize& out, const char* text) {
  std::uint64_t bytes = 0;
  for (; *text != '\0'; ++text) bytes += kEscapedLengths[static_cast<unsigned char>(*text)];
  out.append(nullptr, bytes);
}

template <class Out>
void escapeInto(Out& out, std::string_view text) {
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

template <class Out>
void appendOpen(Out& out, pugi::xml_node element) {
  out += '<';
  out += element.name();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    escapeInto(out, a.value());
    out += '"';
  }
}

template <class Out>
void appendCdata(Out& out, std::string_view text) {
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
template <class Out>
void appendStart(Out& out, pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_element:
      appendOpen(out, node);
      out += node.first_child() ? ">" : "/>";
      break;
    case pugi::node_pcdata:
      // Outside the root only white space can stand, and it means nothing;
      // escaped there it would not even be well-formed.
      if (node.parent().type() != pugi::node_document) escapeInto(out, node.value());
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

template <class Out>
void appendEnd(Out& out, pugi::xml_node element) {
  out += "</";
  out += element.name();
  out += '>';
}

// Writes `node` (only its start, when it is an element with children) and
// moves `node` on to the next node in document order, closing the elements
// that end on the way; null after the last. The walk keeps no stack: the
// tree's parent links lead back up.
template <class Out>
void writeNode(Out& out, pugi::xml_node& node) {
  appendStart(out, node);
  if (node.type() == pugi::node_element && node.first_child()) {
    node = node.first_child();
    return;
  }
  while (!node.next_sibling()) {
    node = node.parent();
    if (!node || node.type() == pugi::node_document) {
      node = pugi::xml_node();
      return;
    }
    appendEnd(out, node);
  }
  node = node.next_sibling();
  // The picture markup keeps its template under the document node; it is
  // no part of the document.
  while (isPictureTemplate(node)) node = node.next_sibling();
}

// Room past a piece's nominal size for the node that completes it, so that
// the buffer seldom has to grow.
constexpr std::size_t kPieceSlack = std::size_t{4} << 10;

// The blocks of a kept text: the first small, for the many short parts.
constexpr std::size_t kFirstKeptBlock = std::size_t{64} << 10;
constexpr std::size_t kKeptBlock = std::size_t{256} << 10;

}  // namespace

void appendEscaped(std::string& out, std::string_view text) { escapeInto(out, text); }

std::string writeXml(const pugi::xml_document& document) {
  std::string out(kXmlDeclarationLine);
  for (pugi::xml_node node = document.first_child(); node;) writeNode(out, node);
  return out;
}

XmlPieces::XmlPieces(const pugi::xml_document& document, std::size_t pieceSize)
    : document_(document), pieceSize_(pieceSize) {}

std::uint64_t XmlPieces::size() {
  if (!size_) {
    // The text is made once: kept while it is short, counted past that.
    std::vector<std::string> blocks(1);
    blocks.back().reserve(kFirstKeptBlock + kPieceSlack);
    blocks.back() += kXmlDeclarationLine;
    std::uint64_t made = 0;
    pugi::xml_node node = document_.first_child();
    while (node && made + blocks.back().size() <= kKeptText) {
      if (blocks.back().size() >= blocks.back().capacity() - kPieceSlack) {
        made += blocks.back().size();
        blocks.emplace_back().reserve(kKeptBlock + kPieceSlack);
      }
      writeNode(blocks.back(), node);
    }
    made += blocks.back().size();
    if (!node) {
      size_ = made;
      kept_ = std::move(blocks);
      keptWhole_ = true;
    } else {
      TextSize count;
      for (const std::string& block : blocks) count.append(block);
      blocks = {};
      while (node) writeNode(count, node);
      size_ = count.bytes();
    }
  }
  return *size_;
}

std::string_view XmlPieces::next() {
  if (keptWhole_) {
    if (!begun_) {
      begun_ = true;
      keptBlock_ = 0;
      keptAt_ = 0;
    }
    while (keptBlock_ < kept_.size() && keptAt_ == kept_[keptBlock_].size()) {
      ++keptBlock_;
      keptAt_ = 0;
    }
    if (keptBlock_ == kept_.size()) {
      // Read to its end: the text goes, and a read after a rewind makes it anew.
      keptWhole_ = false;
      std::vector<std::string>().swap(kept_);
      std::string().swap(buffer_);
      return {};
    }
    const std::string_view piece = std::string_view(kept_[keptBlock_]).substr(keptAt_, pieceSize_);
    keptAt_ += piece.size();
    if (piece.size() == pieceSize_ || keptBlock_ + 1 == kept_.size()) return piece;
    // The end of a block, short of a piece: joined with what follows.
    buffer_.assign(piece);
    while (buffer_.size() < pieceSize_ && ++keptBlock_ < kept_.size()) {
      const std::string_view more = std::string_view(kept_[keptBlock_]).substr(0, pieceSize_ - buffer_.size());
      buffer_.append(more);
      keptAt_ = more.size();
    }
    if (keptBlock_ == kept_.size()) {
      keptBlock_ = kept_.size() - 1;
      keptAt_ = kept_.back().size();
    }
    return buffer_;
  }
  buffer_.clear();
  if (!begun_) {
    begun_ = true;
    node_ = document_.first_child();
    buffer_.reserve(pieceSize_ + kPieceSlack);
    buffer_ += kXmlDeclarationLine;
  }
  while (node_ && buffer_.size() < pieceSize_) writeNode(buffer_, node_);
  // After the last piece the buffer goes back for the next part to use.
  if (buffer_.empty()) std::string().swap(buffer_);
  return buffer_;
}

void XmlPieces::rewind() { begun_ = false; }

std::string startTag(pugi::xml_node element) {
  std::string tag;
  appendStart(tag, element);
  return tag;
}

XmlInOrder::XmlInOrder(const pugi::xml_document& document, std::string rootStart)
    : document_(document), rootStart_(std::move(rootStart)) {}

bool XmlInOrder::writeUntil(pugi::xml_node stop, std::string& out, std::size_t enough) {
  if (!begun_) {
    begun_ = true;
    node_ = document_.first_child();
    out += kXmlDeclarationLine;
  }
  const pugi::xml_node root = document_.document_element();
  while (node_ && node_ != stop) {
    if (out.size() >= enough) return false;
    if (node_ == root) {
      // Its start as it will be; the walk then goes on as writeNode's.
      out += rootStart_;
      if (node_.first_child()) {
        node_ = node_.first_child();
        continue;
      }
      // No children: it stands alone, and the walk goes past it.
      node_ = node_.next_sibling();
      while (isPictureTemplate(node_)) node_ = node_.next_sibling();
      continue;
    }
    writeNode(out, node_);
  }
  return true;
}

}  // namespace imgfill::docx
