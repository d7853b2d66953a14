#include "placeholders/deep_scanner.h"

#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/word_scope.h"

namespace imgfill {
namespace {

using docx::WordScope;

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

// The walk keeps its own stacks instead of recursing, since the input
// decides how deep it goes. The scopes of elements that declare namespaces
// stay in `scopes_` (a deque: what it holds never moves), for the records'
// hyperlinks until the scan is dropped; every other element shares the
// scope of the element around it.
class Scanner {
 public:
  explicit Scanner(bool keepRecords) : keepRecords_(keepRecords) {}

  void scanRoot(pugi::xml_node root) {
    if (!root) return;
    scopes_->push_back(WordScope::at(root));
    blocks_.push_back({root.first_child(), &scopes_->back()});
    walkBlocks();
    // The records point to the scopes of their hyperlinks.
    if (!keepRecords_) scopes_->clear();
  }

  DeepPlaceholderScan take() {
    scan_.scopes = std::move(scopes_);
    return std::move(scan_);
  }

 private:
  // Children of an element still to be visited, and the element's scope.
  struct Frame {
    pugi::xml_node next;
    const WordScope* scope;
    std::int64_t hyperlink = -1;  // inline frames: the innermost hyperlink around them
  };

  // A block of content found inside a paragraph's runs or wrappers (a text
  // box in a drawing, say), visited once the paragraph is done.
  struct Holder {
    pugi::xml_node element;
    const WordScope* scope;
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
      const WordScope* inner = scopeOf(blocks_.back().scope, child);
      const std::string_view name = inner->wordName(child);
      if (name == "p") {
        visitParagraph(child, inner);
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        blocks_.push_back({child.first_child(), inner});
      }
    }
  }

  void visitParagraph(pugi::xml_node paragraph, const WordScope* scope) {
    ParagraphText record{paragraph, {}, {}, {}};
    std::string text;
    std::vector<Holder> nested;
    collectInline(paragraph, scope, record, text, nested);
    if (!text.empty()) {
      record.matches = findPlaceholders(text);
      if (!record.matches.empty()) {
        scan_.placeholderCount += record.matches.size();
        for (placeholderMatch& m : record.matches) {
          const auto [known, added] = seen_.try_emplace(m.url, scan_.urls.size());
          if (added) scan_.urls.push_back(m.url);
          m.link = known->second;
        }
        if (keepRecords_) scan_.paragraphs.push_back(std::move(record));
      }
    }
    // Paragraphs inside this one (text boxes in drawings) come after it,
    // the first holder first.
    for (auto holder = nested.rbegin(); holder != nested.rend(); ++holder) {
      blocks_.push_back({holder->element.first_child(), holder->scope});
    }
  }

  // The paragraph's runs, also inside its inline wrappers at any depth.
  void collectInline(pugi::xml_node paragraph, const WordScope* scope, ParagraphText& record, std::string& text,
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
      const std::int64_t hyperlink = inline_.back().hyperlink;
      const WordScope* inner = scopeOf(inline_.back().scope, child);
      const std::string_view name = inner->wordName(child);
      if (name == "r") {
        collectRun(child, inner, hyperlink, record, text, nested);
      } else if (isInlineWrapper(name)) {
        std::int64_t innermost = hyperlink;
        if (keepRecords_ && name == "hyperlink") {
          innermost = static_cast<std::int64_t>(record.hyperlinks.size());
          record.hyperlinks.push_back({child, hyperlink, inner});
        }
        inline_.push_back({child.first_child(), inner, innermost});
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        nested.push_back({child, inner});
      }
    }
  }

  void collectRun(pugi::xml_node run, const WordScope* scope, std::int64_t hyperlink, ParagraphText& record,
                  std::string& text, std::vector<Holder>& nested) {
    for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const WordScope* inner = scopeOf(scope, child);
      const std::string_view name = inner->wordName(child);
      if (name == "t") {
        std::string value;
        appendElementText(child, value);
        if (value.empty()) continue;
        const auto start = static_cast<std::int64_t>(text.size());
        text += value;
        if (keepRecords_) record.pieces.push_back({child, start, std::move(value), hyperlink});
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        // Drawings, pictures and embedded objects may hold text boxes.
        nested.push_back({child, inner});
      }
    }
  }

  bool keepRecords_;
  DeepPlaceholderScan scan_;
  std::unordered_map<std::string, std::size_t> seen_;  // link -> its index in urls
  std::shared_ptr<std::deque<WordScope>> scopes_ = std::make_shared<std::deque<WordScope>>();
  std::vector<Frame> blocks_;
  std::vector<Frame> inline_;
};

}  // namespace

DeepPlaceholderScan collectDeepPlaceholders(const std::vector<pugi::xml_node>& roots) {
  Scanner scanner(true);
  for (pugi::xml_node root : roots) scanner.scanRoot(root);
  return scanner.take();
}

std::size_t countDeepPlaceholders(const std::vector<pugi::xml_node>& roots) {
  Scanner scanner(false);
  for (pugi::xml_node root : roots) scanner.scanRoot(root);
  return scanner.take().placeholderCount;
}

}  // namespace imgfill
