#include "placeholders/deep_scanner.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "docx/word_scope.h"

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

class Scanner {
 public:
  explicit Scanner(bool keepRecords) : keepRecords_(keepRecords) {}

  void scanRoot(pugi::xml_node root) {
    if (!root) return;
    const WordScope scope = WordScope::at(root);
    visitBlock(root, scope);
  }

  DeepPlaceholderScan take() { return std::move(scan_); }

 private:
  // Any element that may hold paragraphs, at any depth.
  void visitBlock(pugi::xml_node node, const WordScope& scope) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const WordScope inner(scope, child);
      const std::string_view name = inner.wordName(child);
      if (name == "p") {
        visitParagraph(child, inner);
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        visitBlock(child, inner);
      }
    }
  }

  void visitParagraph(pugi::xml_node paragraph, const WordScope& scope) {
    ParagraphText record{paragraph, {}, {}};
    std::string text;
    std::vector<pugi::xml_node> nested;
    collectInline(paragraph, scope, record, text, nested);
    if (!text.empty()) {
      record.matches = findPlaceholders(text);
      if (!record.matches.empty()) {
        scan_.placeholderCount += record.matches.size();
        for (const placeholderMatch& m : record.matches) {
          if (seen_.insert(m.url).second) scan_.urls.push_back(m.url);
        }
        if (keepRecords_) scan_.paragraphs.push_back(std::move(record));
      }
    }
    // Paragraphs inside this one (text boxes in drawings) come after it.
    for (pugi::xml_node holder : nested) {
      const WordScope holderScope = WordScope::at(holder);
      visitBlock(holder, holderScope);
    }
  }

  void collectInline(pugi::xml_node container, const WordScope& scope, ParagraphText& record, std::string& text,
                     std::vector<pugi::xml_node>& nested) {
    for (pugi::xml_node child = container.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const WordScope inner(scope, child);
      const std::string_view name = inner.wordName(child);
      if (name == "r") {
        collectRun(child, inner, record, text, nested);
      } else if (isInlineWrapper(name)) {
        collectInline(child, inner, record, text, nested);
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        nested.push_back(child);
      }
    }
  }

  void collectRun(pugi::xml_node run, const WordScope& scope, ParagraphText& record, std::string& text,
                  std::vector<pugi::xml_node>& nested) {
    for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const WordScope inner(scope, child);
      const std::string_view name = inner.wordName(child);
      if (name == "t") {
        std::string value;
        appendElementText(child, value);
        if (value.empty()) continue;
        const auto start = static_cast<std::int64_t>(text.size());
        text += value;
        if (keepRecords_) record.pieces.push_back({child, start, std::move(value)});
      } else if (!isNeverRead(name) && hasElementChild(child)) {
        // Drawings, pictures and embedded objects may hold text boxes.
        nested.push_back(child);
      }
    }
  }

  bool keepRecords_;
  DeepPlaceholderScan scan_;
  std::unordered_set<std::string> seen_;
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
