// Feeds arbitrary paragraph markup to the scanner and the rewriting, with
// either reach. The input is the content of one w:p in a body. Checks:
// - what the scanner finds agrees with a reading of the joined text made
//   another way: the text of every w:t whose run sits in the paragraph
//   directly or through inline wrappers only, in document order; reaching
//   everywhere, every placeholder of that text; by default, those of each
//   run directly in the paragraph read by itself, and the others counted;
// - rewriting with every link failed and dropped leaves exactly the other
//   characters, in order;
// - rewriting with a picture for every link leaves the other characters in
//   order with one picture where each placeholder taken stood.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "package/document.h"
#include "zip/zip_output.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"
#include "platform/pending_file.h"
#include "text/unicode.h"

namespace {

constexpr std::string_view kOpening = "[\xE5\x9B\xBE:";  // "[图:"
constexpr char kPictureMark = '\x01';

[[noreturn]] void failCheck(const char* what, std::string_view input) {
  std::fprintf(stderr, "check failed: %s\ninput: [%.*s]\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

bool isPatternSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// The placeholders of `text` read by hand, as (start, end) pairs.
Spans readByHand(std::string_view text) {
  Spans out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, kOpening.size(), kOpening) == 0) {
      const std::size_t close = text.find(']', pos + kOpening.size());
      if (close != std::string_view::npos && close > pos + kOpening.size()) {
        bool spaced = false;
        for (std::size_t i = pos + kOpening.size(); i < close; ++i) spaced = spaced || isPatternSpace(text[i]);
        if (!spaced) {
          out.emplace_back(pos, close + 1);
          pos = close + 1;
          continue;
        }
      }
    }
    ++pos;
  }
  return out;
}

// Strict, as the pattern engine is: overlong forms and surrogates are not
// characters to it.
bool validUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const imgfill::DecodedRune r = imgfill::decodeRune(s, pos);
    if (!r.valid) return false;
    pos += r.size;
  }
  return true;
}

bool isWrapper(std::string_view name) {
  for (const char* w : {"w:hyperlink", "w:smartTag", "w:customXml", "w:ins", "w:moveTo", "w:fldSimple", "w:sdt",
                        "w:sdtContent", "w:dir", "w:bdo"}) {
    if (name == w) return true;
  }
  return false;
}

// Whether the w:t `t` is text of `paragraph`: its parent is a run, and
// every element between that run and the paragraph is an inline wrapper.
bool isTextOf(pugi::xml_node t, pugi::xml_node paragraph) {
  pugi::xml_node run = t.parent();
  if (std::string_view(run.name()) != "w:r") return false;
  for (pugi::xml_node n = run.parent(); n; n = n.parent()) {
    if (n == paragraph) return true;
    if (!isWrapper(n.name())) return false;
  }
  return false;
}

std::string elementText(pugi::xml_node t) {
  std::string out;
  for (pugi::xml_node piece : t.children()) {
    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) out += piece.value();
  }
  return out;
}

// Whether `n` lies in a run's properties: copied with them when a run is
// split, never a picture of its own.
bool inRunProperties(pugi::xml_node n, pugi::xml_node paragraph) {
  for (pugi::xml_node up = n.parent(); up && up != paragraph; up = up.parent()) {
    if (std::string_view(up.name()) == "w:rPr") return true;
  }
  return false;
}

// The paragraph's text in document order, with kPictureMark for each
// drawing id (wp:docPr) not among `old` and outside run properties.

std::string readParagraph(pugi::xml_node paragraph, const std::set<pugi::xml_node>* old) {
  std::string out;
  for (pugi::xml_node n = paragraph.first_child(); n;) {
    const std::string_view name = n.name();
    if (name == "w:t" && isTextOf(n, paragraph)) out += elementText(n);
    if (old != nullptr && name == "wp:docPr" && old->count(n) == 0 && !inRunProperties(n, paragraph)) {
      out += kPictureMark;
    }
    // Next node in document order, staying inside the paragraph.
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != paragraph && !n.next_sibling()) n = n.parent();
    if (!n || n == paragraph) break;
    n = n.next_sibling();
  }
  return out;
}

// The placeholders that the default takes: those of each run directly in
// the paragraph, its text read by itself, as spans of the paragraph's text.
// False when a run's text is not valid UTF-8 (the pattern engine reads such
// text its own way).
bool readRunsByHand(pugi::xml_node paragraph, Spans& out) {
  std::vector<std::pair<pugi::xml_node, std::string>> runs;  // direct runs, in order, with their texts
  std::vector<std::size_t> starts;
  std::size_t offset = 0;
  for (pugi::xml_node n = paragraph.first_child(); n;) {
    if (std::string_view(n.name()) == "w:t" && isTextOf(n, paragraph)) {
      const std::string value = elementText(n);
      if (n.parent().parent() == paragraph && !value.empty()) {
        if (runs.empty() || runs.back().first != n.parent()) {
          runs.emplace_back(n.parent(), "");
          starts.push_back(offset);
        }
        runs.back().second += value;
      }
      offset += value.size();
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != paragraph && !n.next_sibling()) n = n.parent();
    if (!n || n == paragraph) break;
    n = n.next_sibling();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!validUtf8(runs[i].second)) return false;
    for (const auto& [start, end] : readByHand(runs[i].second)) out.emplace_back(starts[i] + start, starts[i] + end);
  }
  return true;
}

std::string withoutPlaceholders(const std::string& text, const Spans& spans, char replacement, bool replace) {
  std::string out;
  std::size_t cursor = 0;
  for (const auto& [start, end] : spans) {
    out += text.substr(cursor, start - cursor);
    if (replace) out += replacement;
    cursor = end;
  }
  return out + text.substr(cursor);
}

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("deep_rewrite_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A package to add pictures to; the paragraphs live in trees of their own.
const std::string& emptyPackage() {
  static const std::string bytes = [] {
    const std::filesystem::path path = scratch() / "empty.docx";
    const std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const std::string main =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body/></w:document>";
    const std::string mainRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
    imgfill::PendingFile file;
    if (file.create(scratch(), ".empty.docx") != 0) std::abort();
    auto zip = imgfill::zip::ZipOutput::create(file);
    if (!zip || !(*zip)->addDeflated("[Content_Types].xml", types) || !(*zip)->addDeflated("_rels/.rels", rels) ||
        !(*zip)->addDeflated("word/document.xml", main) ||
        !(*zip)->addDeflated("word/_rels/document.xml.rels", mainRels) || !(*zip)->close() ||
        file.replace(path) != 0) {
      std::abort();
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
    return out;
  }();
  return bytes;
}

const std::string& pictureFile() {
  static const std::string path = [] {
    // A 1 x 1 PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
        0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
        0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const std::filesystem::path p = scratch() / "picture.png";
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(png, 1, sizeof png, f);
    std::fclose(f);
    return p.string();
  }();
  return path;
}

struct Parsed {
  pugi::xml_document doc;
  pugi::xml_node paragraph;
  bool ok = false;
};

void parse(std::string_view markup, Parsed& out) {
  const std::string xml =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body><w:p>" +
      std::string(markup) + "</w:p></w:body></w:document>";
  out.ok = out.doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  out.paragraph = out.doc.document_element().first_child().first_child();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  Parsed scanned;
  parse(markup, scanned);
  if (!scanned.ok || std::string_view(scanned.paragraph.name()) != "w:p") return 0;
  // The reading below knows the prefix w only.
  if (markup.find("xmlns") != std::string_view::npos) return 0;

  const std::string text = readParagraph(scanned.paragraph, nullptr);
  if (!validUtf8(text)) return 0;
  const Spans everywhere = readByHand(text);
  Spans inRuns;
  if (!readRunsByHand(scanned.paragraph, inRuns)) return 0;

  std::size_t counted = 0;
  for (const imgfill::ScanReach reach : {imgfill::ScanReach::Everywhere, imgfill::ScanReach::BodyRuns}) {
    const Spans& expected = reach == imgfill::ScanReach::Everywhere ? everywhere : inRuns;
    // Only the top paragraph is checked; nested ones (text boxes) would
    // need their own reading.
    const imgfill::PlaceholderScan scan = imgfill::collectPlaceholders({scanned.doc.document_element()}, reach);
    const imgfill::ParagraphText* record = nullptr;
    for (const auto& r : scan.paragraphs) {
      if (r.paragraph == scanned.paragraph) record = &r;
    }
    if (expected.empty() != (record == nullptr)) failCheck("scanner and the joined text disagree", markup);
    // The default's one walk counts every placeholder that reaching
    // everywhere finds (those of nested paragraphs too).
    if (reach == imgfill::ScanReach::Everywhere) {
      counted = scan.placeholderCount;
    } else if (scan.placeholderCount + scan.unvisited != std::max(counted, scan.placeholderCount)) {
      failCheck("the count of placeholders not taken", markup);
    }
    if (record == nullptr) continue;
    std::string joined;
    for (const imgfill::TextPiece& piece : record->pieces) {
      if (piece.start != static_cast<std::int64_t>(joined.size())) failCheck("piece offsets", markup);
      if (piece.value != elementText(piece.text)) failCheck("piece text", markup);
      joined += piece.value;
    }
    if (joined != text) failCheck("joined text differs from the reading", markup);
    if (record->matches.size() != expected.size()) failCheck("match count", markup);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (record->matches[i].start != static_cast<std::int64_t>(expected[i].first) ||
          record->matches[i].end != static_cast<std::int64_t>(expected[i].second)) {
        failCheck("match offsets", markup);
      }
    }

    for (const bool pictures : {false, true}) {
      Parsed target;
      parse(markup, target);
      const imgfill::PlaceholderScan again = imgfill::collectPlaceholders({target.doc.document_element()}, reach);
      std::set<pugi::xml_node> old;
      for (const pugi::xpath_node& n : target.doc.select_nodes("//wp:docPr")) old.insert(n.node());
      auto document = imgfill::docx::Document::openBytes(emptyPackage());
      if (!document) failCheck("open the empty package", markup);
      imgfill::LinkPictures linked(again.urls.size());
      if (pictures) {
        auto picture = std::make_shared<const imgfill::Result<imgfill::Picture>>(
            imgfill::makePicture(imgfill::PictureSource::file(pictureFile()), {}));
        if (!*picture) failCheck("make the picture", markup);
        for (imgfill::LinkPicture& link : linked) link.picture = picture;
      } else {
        for (imgfill::LinkPicture& link : linked) link.notObtained = imgfill::Error("failed");
      }
      std::vector<imgfill::PictureNotPlaced> notPlaced;
      for (const auto& r : again.paragraphs) {
        if (r.paragraph != target.paragraph) continue;
        if (!imgfill::applyReplacements(**document, {false, {}}, r, linked, notPlaced)) {
          failCheck("rewrite failed", markup);
        }
      }
      const std::string after = readParagraph(target.paragraph, &old);
      if (after != withoutPlaceholders(text, expected, kPictureMark, pictures)) {
        failCheck(pictures ? "pictures out of place" : "other characters lost or moved", markup);
      }
    }
  }
  return 0;
}
