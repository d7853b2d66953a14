#include "placeholders/scanner.h"

#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "layout/word_scope.h"
#include "package/document.h"
#include "package/xml_names.h"

namespace imgfill {
namespace {

using docx::WordScope;

// Written with the escape rather than the character so that the pattern does
// not depend on the encoding the source file is read in.
constexpr const char* kPlaceholderPattern = "\\[\\x{56FE}:([^\\]\\s]+)\\]";

// What every placeholder begins with: "[图:" in UTF-8.
constexpr std::string_view kOpening = "[\xE5\x9B\xBE:";

}  // namespace

const re2::RE2& placeholderRe() {
  static const re2::RE2 re(kPlaceholderPattern);
  return re;
}

std::vector<placeholderMatch> findPlaceholders(std::string_view text) {
  std::vector<placeholderMatch> matches;
  const re2::RE2& re = placeholderRe();
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos < text.size() &&
         re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 2)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    matches.push_back({std::string(groups[1].data(), groups[1].size()),
                       static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)});
    // A match is never empty, so this always moves forward.
    pos = end;
  }
  return matches;
}

void appendElementText(pugi::xml_node text, std::string& out) {
  // The reader may hand the content over in several pieces (CDATA sections,
  // comments in between); all of it is the element's text.
  for (pugi::xml_node piece : text.children()) {
    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) out += piece.value();
  }
}

std::string extractRunText(pugi::xml_node run) {
  const WordScope runScope = WordScope::at(run);
  std::string text;
  for (pugi::xml_node child : run.children()) {
    if (child.type() != pugi::node_element) continue;
    const WordScope scope(runScope, child);
    if (scope.is(child, "t")) appendElementText(child, text);
  }
  return text;
}

namespace {

// Paragraph content whose runs are part of the paragraph's text.
bool isInlineWrapper(std::string_view name) {
  return name == "hyperlink" || name == "smartTag" || name == "customXml" || name == "ins" ||
         name == "moveTo" || name == "fldSimple" || name == "sdt" || name == "sdtContent" || name == "dir" ||
         name == "bdo";
}

// Content that a reader does not show as text (deleted or moved-away text,
// field instructions) or that holds only properties.
bool isNeverRead(std::string_view name) {
  return name == "del" || name == "moveFrom" || name == "delText" || name == "instrText" ||
         name == "delInstrText" || name == "pPr" || name == "rPr" || name == "sdtPr" || name == "sdtEndPr" ||
         name == "customXmlPr" || name == "smartTagPr" || name == "sectPr" || name == "tblPr" ||
         name == "trPr" || name == "tcPr" || name == "tblGrid";
}

bool hasElementChild(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

// How many placeholders `text` holds, without making their links.
std::size_t countPlaceholders(std::string_view text) {
  if (text.find(kOpening) == std::string_view::npos) return 0;
  const re2::RE2& re = placeholderRe();
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece whole;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size() && re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, &whole, 1)) {
    ++count;
    pos = static_cast<std::size_t>(whole.data() - text.data()) + whole.size();
  }
  return count;
}

// One walk of a part: every paragraph's text is read, its placeholders are
// counted, and those that the reach takes are recorded. The walk keeps its
// own stacks instead of recursing, since the input decides how deep it goes.
// The scopes of elements that declare namespaces stay in `scopes_` (a deque:
// what it holds never moves), for the records' hyperlinks until the scan is
// dropped; every other element shares the scope of the element around it.
class Scanner {
 public:
  explicit Scanner(ScanReach reach) : reach_(reach) {}

  // Walks the part under `root`; with BodyRuns, `body` is the element whose
  // paragraphs give records (null: none do). Returns how many placeholders
  // the part's paragraphs hold, taken or not.
  std::size_t scanRoot(pugi::xml_node root, pugi::xml_node body) {
    if (!root) return 0;
    body_ = body;
    const std::size_t scopesBefore = scopes_->size();
    const std::size_t recordsBefore = scan_.paragraphs.size();
    const std::size_t before = everywhere_;
    scopes_->push_back(WordScope::at(root));
    blocks_.push_back({root.first_child(), &scopes_->back()});
    walkBlocks();
    // Only records point to scopes: a part without any needs none of its own.
    if (scan_.paragraphs.size() == recordsBefore) {
      while (scopes_->size() > scopesBefore) scopes_->pop_back();
    }
    return everywhere_ - before;
  }

  // The scan, with `everywhere` placeholders in the parts looked at.
  PlaceholderScan take(std::size_t everywhere) {
    scan_.unvisited = everywhere > scan_.placeholderCount ? everywhere - scan_.placeholderCount : 0;
    scan_.scopes = std::move(scopes_);
    return std::move(scan_);
  }

 private:
  // Children of an element still to be visited, and the element's scope.
  struct Frame {
    pugi::xml_node next;
    const WordScope* scope;
    std::int64_t hyperlink = -1;  // inline frames: the innermost hyperlink around them
    bool inBody = false;          // block frames: the element is the body
  };

  // A block of content found inside a paragraph's runs or wrappers (a text
  // box in a drawing, say), visited once the paragraph is done.
  struct Holder {
    pugi::xml_node element;
    const WordScope* scope;
  };

  // A piece while its paragraph is read: its text ends where the next
  // piece's begins.
  struct Piece {
    pugi::xml_node text;
    std::size_t start;
    std::int64_t hyperlink;
  };

  // Where the text of a run directly in the paragraph stands in the
  // paragraph's text.
  struct RunText {
    std::size_t start;
    std::size_t end;
  };

  const WordScope* scopeOf(const WordScope* outer, pugi::xml_node element) {
    if (!WordScope::declaresNamespaces(element)) return outer;
    scopes_->emplace_back(*outer, element);
    return &scopes_->back();
  }

  // Any element that may hold paragraphs, at any depth, in document order;
  // a paragraph's nested blocks come right after it.
  void walkBlocks() {
    while (!blocks_.empty()) {
      const pugi::xml_node child = blocks_.back().next;
      if (!child) {
        blocks_.pop_back();
        continue;
      }
      blocks_.back().next = child.next_sibling();
      if (child.type() != pugi::node_element) continue;
      const bool inBody = blocks_.back().inBody;
      const WordScope* inner = scopeOf(blocks_.back().scope, child);
      const std::string_view name = inner->wordName(child);
      if (name == "p") {
        visitParagraph(child, inner, inBody);
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        blocks_.push_back({child.first_child(), inner, -1, body_ && child == body_});
      }
    }
  }

  void visitParagraph(pugi::xml_node paragraph, const WordScope* scope, bool inBody) {
    const bool takesRuns = reach_ == ScanReach::BodyRuns && inBody;
    const bool keep = reach_ == ScanReach::Everywhere || takesRuns;
    text_.clear();
    pieces_.clear();
    runs_.clear();
    hyperlinks_.clear();
    std::vector<Holder> nested;
    collectInline(paragraph, scope, keep, takesRuns, nested);
    if (!text_.empty()) {
      std::vector<placeholderMatch> taken;
      if (reach_ == ScanReach::Everywhere) {
        taken = findPlaceholders(text_);
        everywhere_ += taken.size();
      } else {
        everywhere_ += countPlaceholders(text_);
        if (takesRuns) taken = placeholdersInRuns();
      }
      if (!taken.empty()) record(paragraph, std::move(taken));
    }
    // Paragraphs inside this one (text boxes in drawings) come after it,
    // the first holder first.
    for (auto holder = nested.rbegin(); holder != nested.rend(); ++holder) {
      blocks_.push_back({holder->element.first_child(), holder->scope});
    }
  }

  // Each direct run's text searched by itself, the offsets moved into the
  // paragraph's text.
  std::vector<placeholderMatch> placeholdersInRuns() const {
    std::vector<placeholderMatch> taken;
    const std::string_view text = text_;
    for (const RunText& run : runs_) {
      const std::string_view runText = text.substr(run.start, run.end - run.start);
      if (runText.find(kOpening) == std::string_view::npos) continue;
      for (placeholderMatch& m : findPlaceholders(runText)) {
        m.start += static_cast<std::int64_t>(run.start);
        m.end += static_cast<std::int64_t>(run.start);
        taken.push_back(std::move(m));
      }
    }
    return taken;
  }

  void record(pugi::xml_node paragraph, std::vector<placeholderMatch> taken) {
    ParagraphText record{paragraph, {}, std::move(taken), std::move(hyperlinks_), reach_};
    hyperlinks_ = {};
    record.pieces.reserve(pieces_.size());
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const std::size_t end = i + 1 < pieces_.size() ? pieces_[i + 1].start : text_.size();
      record.pieces.push_back({pieces_[i].text, static_cast<std::int64_t>(pieces_[i].start),
                               text_.substr(pieces_[i].start, end - pieces_[i].start), pieces_[i].hyperlink});
    }
    scan_.placeholderCount += record.matches.size();
    for (placeholderMatch& m : record.matches) {
      const auto [known, added] = seen_.try_emplace(m.url, scan_.urls.size());
      if (added) scan_.urls.push_back(m.url);
      m.link = known->second;
    }
    scan_.paragraphs.push_back(std::move(record));
  }

  // The paragraph's runs, also inside its inline wrappers at any depth.
  // With `keep` their pieces and hyperlinks are noted for a record; with
  // `takesRuns` where the text of each run directly in the paragraph lies.
  void collectInline(pugi::xml_node paragraph, const WordScope* scope, bool keep, bool takesRuns,
                     std::vector<Holder>& nested) {
    inline_.clear();
    inline_.push_back({paragraph.first_child(), scope});
    while (!inline_.empty()) {
      const pugi::xml_node child = inline_.back().next;
      if (!child) {
        inline_.pop_back();
        continue;
      }
      inline_.back().next = child.next_sibling();
      if (child.type() != pugi::node_element) continue;
      const bool direct = inline_.size() == 1;
      const std::int64_t hyperlink = inline_.back().hyperlink;
      const WordScope* inner = scopeOf(inline_.back().scope, child);
      const std::string_view name = inner->wordName(child);
      if (name == "r") {
        const std::size_t start = text_.size();
        collectRun(child, inner, hyperlink, keep, nested);
        if (takesRuns && direct && text_.size() > start) runs_.push_back({start, text_.size()});
      } else if (isInlineWrapper(name)) {
        std::int64_t innermost = hyperlink;
        if (keep && name == "hyperlink") {
          innermost = static_cast<std::int64_t>(hyperlinks_.size());
          hyperlinks_.push_back({child, hyperlink, inner});
        }
        inline_.push_back({child.first_child(), inner, innermost});
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        nested.push_back({child, inner});
      }
    }
  }

  void collectRun(pugi::xml_node run, const WordScope* scope, std::int64_t hyperlink, bool keep,
                  std::vector<Holder>& nested) {
    for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const WordScope* inner = scopeOf(scope, child);
      const std::string_view name = inner->wordName(child);
      if (name == "t") {
        const std::size_t start = text_.size();
        appendElementText(child, text_);
        if (keep && text_.size() > start) pieces_.push_back({child, start, hyperlink});
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        // Drawings, pictures and embedded objects may hold text boxes.
        nested.push_back({child, inner});
      }
    }
  }

  const ScanReach reach_;
  pugi::xml_node body_;
  PlaceholderScan scan_;
  std::size_t everywhere_ = 0;
  std::unordered_map<std::string, std::size_t> seen_;  // link -> its index in urls
  std::shared_ptr<std::deque<WordScope>> scopes_ = std::make_shared<std::deque<WordScope>>();
  std::vector<Frame> blocks_;
  std::vector<Frame> inline_;
  // The paragraph being read.
  std::string text_;
  std::vector<Piece> pieces_;
  std::vector<RunText> runs_;
  std::vector<EnclosingHyperlink> hyperlinks_;
};

}  // namespace

PlaceholderScan collectPlaceholders(const std::vector<pugi::xml_node>& roots, ScanReach reach) {
  Scanner scanner(reach);
  std::size_t everywhere = 0;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const pugi::xml_node body =
        reach == ScanReach::BodyRuns && i == 0 ? docx::firstChildNamed(roots[i], "body") : pugi::xml_node();
    everywhere += scanner.scanRoot(roots[i], body);
  }
  return scanner.take(everywhere);
}

Result<PlaceholderScan> collectPlaceholders(docx::Document& document, ScanReach reach) {
  if (reach == ScanReach::Everywhere) {
    IMGFILL_ASSIGN_OR_RETURN(auto stories, document.stories());
    std::vector<pugi::xml_node> roots;
    roots.reserve(stories.size());
    for (const docx::Story& story : stories) roots.push_back(story.root);
    return collectPlaceholders(roots, reach);
  }
  Scanner scanner(reach);
  const pugi::xml_node mainRoot = document.documentElement();
  const std::size_t inMain = scanner.scanRoot(mainRoot, document.body());
  // The other parts one at a time: their trees are never all held.
  std::size_t elsewhere = 0;
  const Status read = document.visitStories([&](const docx::Story& story) {
    if (story.root != mainRoot) elsewhere += scanner.scanRoot(story.root, {});
  });
  return scanner.take(inMain + (read ? elsewhere : 0));
}

}  // namespace imgfill
