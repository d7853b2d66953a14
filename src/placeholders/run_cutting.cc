#include "placeholders/run_cutting.h"

#include <deque>
#include <string_view>
#include <unordered_map>

#include "layout/word_scope.h"
#include "package/xml_tree.h"
#include "placeholders/rewriting.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

using docx::WordScope;

// The piece whose text holds the byte at `offset`, searching from `from`.
std::size_t pieceAt(const std::vector<TextPiece>& pieces, std::size_t from, std::int64_t offset) {
  for (std::size_t i = from; i < pieces.size(); ++i) {
    const auto end = pieces[i].start + static_cast<std::int64_t>(pieces[i].value.size());
    if (offset < end) return i;
  }
  return pieces.size();
}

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
  while (pugi::xml_node child = t.first_child()) docx::removeNode(child);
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
  docx::removeNode(run);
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

// Notes the hyperlinks around `piece` as gone into. Every hyperlink around
// a noted one is noted too, so the walk out stops at the first one seen
// before.
void noteHyperlinks(const ParagraphText& record, const TextPiece& piece, std::vector<bool>& touched) {
  for (std::int64_t i = piece.hyperlink; i >= 0 && !touched[static_cast<std::size_t>(i)];
       i = record.hyperlinks[static_cast<std::size_t>(i)].outer) {
    touched[static_cast<std::size_t>(i)] = true;
  }
}

struct NodeHash {
  std::size_t operator()(pugi::xml_node node) const { return node.hash_value(); }
};

// Whether a w:t element stands anywhere in `node`; the hyperlinks judged
// already answer for themselves.
bool holdsText(pugi::xml_node node, const WordScope& scope,
               const std::unordered_map<pugi::xml_node, bool, NodeHash>& judged) {
  struct Frame {
    pugi::xml_node next;
    const WordScope* scope;
  };
  std::deque<WordScope> scopes;  // those of elements that declare namespaces
  std::vector<Frame> frames{{node.first_child(), &scope}};
  while (!frames.empty()) {
    const pugi::xml_node child = frames.back().next;
    if (!child) {
      frames.pop_back();
      continue;
    }
    frames.back().next = child.next_sibling();
    if (child.type() != pugi::node_element) continue;
    if (auto found = judged.find(child); found != judged.end()) {
      if (found->second) return true;
      continue;
    }
    const WordScope* inner = frames.back().scope;
    if (WordScope::declaresNamespaces(child)) inner = &scopes.emplace_back(*inner, child);
    if (inner->is(child, "t")) return true;
    if (child.first_child()) frames.push_back({child.first_child(), inner});
  }
  return false;
}

void dissolve(pugi::xml_node hyperlink) {
  pugi::xml_node parent = hyperlink.parent();
  if (!parent) return;
  while (pugi::xml_node child = hyperlink.first_child()) parent.insert_move_before(child, hyperlink);
  parent.remove_child(hyperlink);
}

// A hyperlink without text is no hyperlink: what it still holds takes its
// place. Whether one holds text does not change as others around or in it
// dissolve, so all are judged first, the inner ones before those around
// them (which then need not look into them again); the outer ones dissolve
// first, so that what moves out moves to a shallow place.
void dissolveTextless(const ParagraphText& record, const std::vector<bool>& touched) {
  const std::size_t count = touched.size();
  std::vector<bool> textless(count, false);
  std::unordered_map<pugi::xml_node, bool, NodeHash> judged;
  for (std::size_t i = count; i-- > 0;) {
    if (!touched[i]) continue;
    const EnclosingHyperlink& hyperlink = record.hyperlinks[i];
    const bool text = holdsText(hyperlink.element, *hyperlink.scope, judged);
    judged.emplace(hyperlink.element, text);
    textless[i] = !text;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (textless[i]) dissolve(record.hyperlinks[i].element);
  }
}

}  // namespace

Status RunRebuilder::begin(const placeholderMatch& match) {
  const std::vector<TextPiece>& pieces = record_.pieces;
  const std::size_t first = pieceAt(pieces, piece_, match.start);
  const std::size_t last = pieceAt(pieces, first, match.end - 1);
  if (last >= pieces.size()) {
    abandon();
    return fail("placeholder offsets outside the paragraph text for " + match.url);
  }
  const pugi::xml_node run = pieces[first].text.parent();
  if (pieces[last].text.parent() != run) {
    abandon();
    return fail("placeholder offsets outside the run text for " + match.url);
  }
  if (run != run_) {
    finishRun();
    // The scan hands over the run itself; one that left the paragraph
    // (rewritten already) must not be rewritten again.
    if (run.parent() != record_.paragraph) return fail("run outside its paragraph for " + match.url);
    std::size_t from = first;
    while (from > 0 && pieces[from - 1].text.parent() == run) --from;
    runStart_ = pieces[from].start;
    runText_.clear();
    for (std::size_t i = from; i < pieces.size() && pieces[i].text.parent() == run; ++i) runText_ += pieces[i].value;
    run_ = run;
    cursor_ = 0;
  }
  piece_ = first;
  const auto start = static_cast<std::size_t>(match.start - runStart_);
  if (cursor_ < start) added_.push_back(makeTextChild(run_, std::string_view(runText_).substr(cursor_, start - cursor_)));
  return {};
}

void RunRebuilder::replace(const placeholderMatch& match, pugi::xml_node picture, bool keepText) {
  const auto start = static_cast<std::size_t>(match.start - runStart_);
  const auto end = static_cast<std::size_t>(match.end - runStart_);
  if (picture) {
    added_.push_back(picture);
  } else if (keepText) {
    added_.push_back(makeTextChild(run_, std::string_view(runText_).substr(start, end - start)));
  }
  cursor_ = end;
}

void RunRebuilder::abandon() {
  for (pugi::xml_node added : added_) docx::removeNode(added);
  added_.clear();
  run_ = {};
}

void RunRebuilder::finishRun() {
  if (!run_) return;
  if (cursor_ < runText_.size()) makeTextChild(run_, std::string_view(runText_).substr(cursor_));
  docx::removeNode(run_);
  added_.clear();
  run_ = {};
}

TextSplitter::TextSplitter(const ParagraphText& record)
    : record_(record), pieces_(record.pieces), touched_(record.hyperlinks.size(), false) {}

Status TextSplitter::begin(const placeholderMatch& match) {
  first_ = pieceAt(pieces_, from_, match.start);
  last_ = pieceAt(pieces_, first_, match.end - 1);
  if (last_ >= pieces_.size()) return fail("placeholder offsets outside the paragraph text for " + match.url);
  return {};
}

docx::PicturePlace TextSplitter::picturePlace() const {
  const pugi::xml_node run = pieces_[first_].text.parent();
  return {run.parent(), run.next_sibling()};
}

void TextSplitter::replace(const placeholderMatch& match, pugi::xml_node picture, bool keepText) {
  if (keepText) return;  // the text stays as it is
  TextPiece& head = pieces_[first_];
  const pugi::xml_node t = head.text;
  pugi::xml_node run = t.parent();
  noteHyperlinks(record_, head, touched_);

  // The head run: its text before the placeholder stays; what follows the
  // placeholder's text in it goes after the picture.
  const auto headOffset = static_cast<std::size_t>(match.start - head.start);
  const std::string prefix = head.value.substr(0, headOffset);
  std::string suffix;
  if (first_ == last_) suffix = head.value.substr(static_cast<std::size_t>(match.end - head.start));
  pugi::xml_node tail = moveTail(run, t, picture ? picture : run);
  TextPiece rest{};
  if (!suffix.empty()) {
    if (!tail) tail = runLike(run, picture ? picture : run);
    pugi::xml_node properties = tail.first_child();
    pugi::xml_node newText = properties && isProperties(tail, properties)
                                 ? tail.insert_child_after(t.name(), properties)
                                 : tail.prepend_child(t.name());
    setText(newText, suffix);
    rest = {newText, match.end, suffix, head.hyperlink};
  }
  if (prefix.empty()) {
    docx::removeNode(t);
  } else {
    setText(t, prefix);
  }
  removeIfEmpty(run);

  // Pieces wholly inside the placeholder go; the last one keeps its rest.
  for (std::size_t i = first_ + 1; i < last_; ++i) {
    noteHyperlinks(record_, pieces_[i], touched_);
    pugi::xml_node inner = pieces_[i].text.parent();
    docx::removeNode(pieces_[i].text);
    removeIfEmpty(inner);
    pieces_[i].value.clear();
  }
  if (last_ != first_) {
    TextPiece& end = pieces_[last_];
    noteHyperlinks(record_, end, touched_);
    const std::string remaining = end.value.substr(static_cast<std::size_t>(match.end - end.start));
    pugi::xml_node endRun = end.text.parent();
    if (remaining.empty()) {
      docx::removeNode(end.text);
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
  from_ = first_;
}

void TextSplitter::end() { dissolveTextless(record_, touched_); }

}  // namespace imgfill
