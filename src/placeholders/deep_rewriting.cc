#include "placeholders/deep_rewriting.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.h"
#include "docx/word_scope.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

using docx::WordScope;

// The name of a new sibling of `like` with the local name `local`: the same
// prefix, so that it lands in the same namespace.
std::string sameNamespace(pugi::xml_node like, std::string_view local) {
  const std::string_view name = like.name();
  const std::size_t colon = name.find(':');
  std::string result(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
  result += local;
  return result;
}

bool isProperties(pugi::xml_node run, pugi::xml_node child) {
  return child.type() == pugi::node_element && std::string_view(child.name()) == sameNamespace(run, "rPr");
}

void setText(pugi::xml_node t, std::string_view text) {
  while (pugi::xml_node child = t.first_child()) t.remove_child(child);
  t.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
  if (hasEdgeUnicodeSpace(text) && !t.attribute("xml:space")) {
    t.append_attribute("xml:space").set_value("preserve");
  }
}

// A run with nothing but properties (and white space) left is no run.
void removeIfEmpty(pugi::xml_node run) {
  for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && !isProperties(run, child)) return;
  }
  run.parent().remove_child(run);
}

// A new run right after `anchor` that repeats `run`'s attributes and
// properties.
pugi::xml_node runLike(pugi::xml_node run, pugi::xml_node anchor) {
  pugi::xml_node copy = anchor.parent().insert_child_after(run.name(), anchor);
  for (pugi::xml_attribute a = run.first_attribute(); a; a = a.next_attribute()) {
    copy.append_attribute(a.name()).set_value(a.value());
  }
  for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
    if (isProperties(run, child)) {
      copy.append_copy(child);
      break;
    }
  }
  return copy;
}

// Moves the element children of `run` that follow `t` into a new run like
// it, right after `anchor`; null when no element follows `t`.
pugi::xml_node moveTail(pugi::xml_node run, pugi::xml_node t, pugi::xml_node anchor) {
  pugi::xml_node first = t.next_sibling();
  bool anyElement = false;
  for (pugi::xml_node n = first; n; n = n.next_sibling()) anyElement = anyElement || n.type() == pugi::node_element;
  if (!anyElement) return {};
  pugi::xml_node tail = runLike(run, anchor);
  while (pugi::xml_node n = t.next_sibling()) tail.append_move(n);
  return tail;
}

// The piece whose text holds the byte at `offset`, searching from `from`.
std::size_t pieceAt(const std::vector<TextPiece>& pieces, std::size_t from, std::int64_t offset) {
  for (std::size_t i = from; i < pieces.size(); ++i) {
    const auto end = pieces[i].start + static_cast<std::int64_t>(pieces[i].value.size());
    if (offset < end) return i;
  }
  return pieces.size();
}

// Hyperlinks between `node` and the paragraph.
void noteHyperlinks(pugi::xml_node node, pugi::xml_node paragraph, std::vector<pugi::xml_node>& hyperlinks) {
  for (pugi::xml_node n = node.parent(); n && n != paragraph; n = n.parent()) {
    if (WordScope::at(n).is(n, "hyperlink") && std::find(hyperlinks.begin(), hyperlinks.end(), n) == hyperlinks.end()) {
      hyperlinks.push_back(n);
    }
  }
}

bool holdsText(pugi::xml_node node) {
  const WordScope scope = WordScope::at(node);
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const WordScope inner(scope, child);
    if (inner.is(child, "t") || holdsText(child)) return true;
  }
  return false;
}

// A hyperlink without text is no hyperlink: what it still holds takes its
// place.
void dissolveIfTextless(pugi::xml_node hyperlink) {
  if (!hyperlink.parent() || holdsText(hyperlink)) return;
  pugi::xml_node parent = hyperlink.parent();
  while (pugi::xml_node child = hyperlink.first_child()) parent.insert_move_before(child, hyperlink);
  parent.remove_child(hyperlink);
}

}  // namespace

Status applyDeepReplacements(docx::Document& document, const RewriteOptions& options,
                             const ParagraphText& record, const PathMap& images, const ErrorMap& failures,
                             std::vector<PictureNotPlaced>& notPlaced) {
  std::vector<TextPiece> pieces = record.pieces;
  std::vector<pugi::xml_node> hyperlinks;
  std::size_t from = 0;
  std::int64_t cursor = 0;
  for (const placeholderMatch& match : record.matches) {
    const std::size_t first = pieceAt(pieces, from, match.start);
    const std::size_t last = pieceAt(pieces, first, match.end - 1);
    if (match.start < cursor || match.end <= match.start || last >= pieces.size()) {
      return fail("placeholder offsets outside the paragraph text for " + match.url);
    }
    cursor = match.end;
    std::string imagePath;
    if (auto image = images.find(match.url); image != images.end()) {
      imagePath = image->second;
    } else if (failures.count(match.url) == 0) {
      return fail("unexpected missing image for " + match.url);
    } else if (options.keepPlaceholder) {
      continue;  // the text stays as it is
    }

    TextPiece& head = pieces[first];
    const pugi::xml_node t = head.text;
    pugi::xml_node run = t.parent();
    pugi::xml_node picture;
    if (!imagePath.empty()) {
      const PictureSizing sizing{options.limits, options.fitInto, options.fitWidthFraction};
      Result<pugi::xml_node> made =
          createImageChild(document, sizing, record.paragraph, docx::PicturePlace(run.parent(), run.next_sibling()),
                           imagePath, options.convertPictures);
      if (made) {
        picture = *made;
      } else {
        notPlaced.push_back({match.url, made.error()});
        if (options.keepPlaceholder) continue;
      }
    }
    noteHyperlinks(run, record.paragraph, hyperlinks);

    // The head run: its text before the placeholder stays; what follows the
    // placeholder's text in it goes after the picture.
    const auto headOffset = static_cast<std::size_t>(match.start - head.start);
    const std::string prefix = head.value.substr(0, headOffset);
    std::string suffix;
    if (first == last) suffix = head.value.substr(static_cast<std::size_t>(match.end - head.start));
    pugi::xml_node tail = moveTail(run, t, picture ? picture : run);
    TextPiece rest{};
    if (!suffix.empty()) {
      if (!tail) tail = runLike(run, picture ? picture : run);
      pugi::xml_node properties = tail.first_child();
      pugi::xml_node newText = properties && isProperties(tail, properties)
                                   ? tail.insert_child_after(t.name(), properties)
                                   : tail.prepend_child(t.name());
      setText(newText, suffix);
      rest = {newText, match.end, suffix};
    }
    if (prefix.empty()) {
      run.remove_child(t);
    } else {
      setText(t, prefix);
    }
    removeIfEmpty(run);

    // Pieces wholly inside the placeholder go; the last one keeps its rest.
    for (std::size_t i = first + 1; i < last; ++i) {
      noteHyperlinks(pieces[i].text, record.paragraph, hyperlinks);
      pugi::xml_node inner = pieces[i].text.parent();
      inner.remove_child(pieces[i].text);
      removeIfEmpty(inner);
      pieces[i].value.clear();
    }
    if (last != first) {
      TextPiece& end = pieces[last];
      noteHyperlinks(end.text, record.paragraph, hyperlinks);
      const std::string remaining = end.value.substr(static_cast<std::size_t>(match.end - end.start));
      pugi::xml_node endRun = end.text.parent();
      if (remaining.empty()) {
        endRun.remove_child(end.text);
        removeIfEmpty(endRun);
      } else {
        setText(end.text, remaining);
      }
      end.value = remaining;
      end.start = match.end;
      head.value.clear();
    } else if (!suffix.empty()) {
      head = rest;
    } else {
      head.value.clear();
    }
    from = first;
  }
  for (pugi::xml_node hyperlink : hyperlinks) dissolveIfTextless(hyperlink);
  document.markChanged(record.paragraph);
  return {};
}

}  // namespace imgfill
