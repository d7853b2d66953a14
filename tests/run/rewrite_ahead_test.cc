// Paragraphs rewritten while the pictures come in, in whatever order they
// settle, give the document rewritten once all are in, byte for byte.
#include "run/rewrite_ahead.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "layout/text_areas.h"
#include "package/document.h"
#include "placeholders/link_pictures.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using docxtest::TempDir;

// Every entry of the archive at `path` as it lies: its name and its bytes
// as stored (compressed), read back with libzip.
std::vector<std::pair<std::string, std::string>> storedEntries(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "libzip cannot open " << path << ": error " << error;
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string bytes(static_cast<std::size_t>(stat.comp_size), '\0');
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    if (entry == nullptr || zip_fread(entry, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) {
      ADD_FAILURE() << "read " << stat.name;
    }
    if (entry != nullptr) zip_fclose(entry);
    entries.emplace_back(stat.name, std::move(bytes));
  }
  zip_close(archive);
  return entries;
}

constexpr std::size_t kPlaceholderParagraphs = 40;
constexpr std::size_t kBodyLinks = 9;

// A body of many paragraphs: placeholders alone and several in one run,
// links repeated, a link whose picture fails and one whose file is no
// picture, text and a table between, plain paragraphs after the last.
std::string bodyFor(const std::vector<std::string>& links) {
  std::string body = docxtest::textParagraph("Before any picture & <text>");
  for (std::size_t i = 0; i < kPlaceholderParagraphs; ++i) {
    const std::string& a = links[i % links.size()];
    const std::string& b = links[(i * 7 + 3) % links.size()];
    if (i % 3 == 0) {
      body += docxtest::textParagraph("figure " + std::to_string(i) + ": [图:" + a + "] and [图:" + b + "] end");
    } else {
      body += docxtest::textParagraph("[图:" + a + "]");
    }
    if (i % 10 == 4) {
      // Found only by the scan that reaches everywhere: one place for two
      // paragraphs, the first waiting for a later picture than the
      // paragraph before, and a placeholder in a hyperlink.
      const std::string& later = links[(i + 3) % links.size()];
      body += "<w:tbl><w:tr><w:tc>" + docxtest::textParagraph("a cell [图:" + later + "]") + "</w:tc><w:tc>" +
              docxtest::textParagraph("[图:" + a + "]") + "</w:tc></w:tr></w:tbl>";
      body += "<w:p><w:hyperlink r:id=\"rIdNone\"><w:r><w:t>see [图:" + a + "]</w:t></w:r></w:hyperlink></w:p>";
    }
    body += docxtest::textParagraph(std::string(i * 37 % 300, 'x'));
  }
  body += docxtest::textParagraph("the end");
  // A narrow page: with -fit the wider pictures are made smaller.
  body += "<w:sectPr><w:pgSz w:w=\"6000\" w:h=\"9000\"/>"
          "<w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\"/></w:sectPr>";
  return body;
}

// The orders in which the requests settle.
enum class Order { kInOrder, kReversed, kEveryThirdFirst, kFirstHalf };

std::vector<std::size_t> requestOrder(Order order, std::size_t requests) {
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < requests; ++r) out.push_back(r);
  switch (order) {
    case Order::kInOrder:
      break;
    case Order::kReversed:
      std::reverse(out.begin(), out.end());
      break;
    case Order::kEveryThirdFirst:
      out.clear();
      for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t r = k; r < requests; r += 3) out.push_back(r);
      }
      break;
    case Order::kFirstHalf:
      out.resize(requests / 2);
      break;
  }
  return out;
}

class RewriteAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kBodyLinks; ++i) {
      const std::string link = "https://pictures.example.com/p" + std::to_string(i) + ".png";
      links_.push_back(link);
      if (i == 4) continue;  // not obtained
      const std::filesystem::path file = dir_.path() / ("p" + std::to_string(i) + ".png");
      // The sixth is no picture at all: it cannot be placed.
      docxtest::writeFile(file, i == 5 ? std::string("not a picture") : docxtest::pngBytes(40 + 90 * i, 30 + 40 * i));
      files_[link] = file.string();
    }
    failures_.emplace(links_[4], Error("unexpected status 404"));
    builder_.body(bodyFor(links_));  // before the header's link is added
    // The header's own picture comes last: the main part's text is then
    // deflated to its end while the header still waits.
    const std::string headerLink = "https://pictures.example.com/header.png";
    docxtest::writeFile(dir_.path() / "header.png", docxtest::pngBytes(40, 12));
    files_[headerLink] = (dir_.path() / "header.png").string();
    links_.push_back(headerLink);
    builder_.header("header1.xml", docxtest::textParagraph("[图:" + headerLink + "] and [图:" + links_[2] + "]"));
  }

  std::unique_ptr<docx::Document> open() {
    Result<std::unique_ptr<docx::Document>> opened = docx::Document::openBytes(builder_.bytes());
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? std::move(*opened) : nullptr;
  }

  TempDir dir_;
  std::vector<std::string> links_;
  placeholderstest::LinkFiles files_;
  placeholderstest::LinkFailures failures_;
  docxtest::DocxBuilder builder_;

  // The document rewritten and saved to `name`, with what could not be
  // placed. With `settling`, the requests (one per link) settle in that
  // order, each followed by the owner's work; without it every paragraph is
  // rewritten once all are in. The paragraphs the work left are rewritten
  // after, as the run does.
  std::vector<std::string> fill(const std::string& name, ScanReach reach, bool fit, std::optional<Order> settling,
                                std::size_t* aheadCount = nullptr, std::size_t* paragraphCount = nullptr) {
    std::vector<std::string> lines;
    std::unique_ptr<docx::Document> document = open();
    if (document == nullptr) return lines;
    Result<PlaceholderScan> scan = collectPlaceholders(*document, reach);
    EXPECT_TRUE(scan);
    if (paragraphCount != nullptr) *paragraphCount = scan->paragraphs.size();
    const LinkPictures pictures = placeholderstest::picturesFor(scan->urls, files_, failures_);
    RewriteOptions options{false, PageLimits{150, 200}};
    std::optional<docx::TextAreas> areas;
    if (fit) {
      docx::PageParts parts;
      parts.styles = document->stylesElement();
      areas.emplace(document->body(), parts);
      options.fitInto = &*areas;
    }
    std::vector<PictureNotPlaced> notPlaced;
    std::size_t from = 0;
    if (settling) {
      const std::optional<std::vector<std::size_t>> order = requestOrder(*settling, scan->urls.size());
      std::vector<std::optional<std::size_t>> requestOfLink;
      for (std::size_t link = 0; link < scan->urls.size(); ++link) requestOfLink.emplace_back(link);
      RewriteAhead ahead(*document, *scan, options, requestOfLink,
                         [&](std::size_t link, const Result<std::string>* outcome) {
                           EXPECT_NE(outcome, nullptr) << "every link waits for its request";
                           return pictures.at(link);
                         });
      for (const std::size_t request : *order) {
        const std::string& link = scan->urls.at(request);
        const auto file = files_.find(link);
        ahead.settled(request, file != files_.end() ? Result<std::string>(file->second)
                                                    : Result<std::string>(fail(failures_.at(link))));
        ahead.work();
      }
      ahead.release();
      EXPECT_TRUE(ahead.stopped()) << ahead.stopped().error().message();
      notPlaced = std::move(ahead.notPlaced());
      from = ahead.rewritten();
    }
    if (aheadCount != nullptr) *aheadCount = from;
    for (; from < scan->paragraphs.size(); ++from) {
      const Status done = applyReplacements(*document, options, scan->paragraphs[from], pictures, notPlaced);
      EXPECT_TRUE(done) << done.error().message();
    }
    const Status saved = document->save(dir_.path() / name);
    EXPECT_TRUE(saved) << saved.error().message();
    for (const PictureNotPlaced& picture : notPlaced) lines.push_back(picture.link + " " + picture.error.message());
    return lines;
  }
};

// However the pictures come in, the document rewritten as they do is the
// one rewritten once all are in, byte for byte, and the pictures that
// could not be placed are reported in the same order; with either scan,
// and with pictures fit into the text areas.
TEST_F(RewriteAheadTest, TheDocumentIsTheOneRewrittenOnceAllPicturesAreIn) {
  const struct {
    const char* what;
    Order order;
    bool allAhead;  // every paragraph rewritten by the work after the last settled request
  } orders[] = {
      {"in order", Order::kInOrder, true},
      {"in reverse", Order::kReversed, true},
      {"every third first", Order::kEveryThirdFirst, true},
      {"half, the rest after", Order::kFirstHalf, false},
  };
  const struct {
    const char* what;
    ScanReach reach;
    bool fit;
  } scans[] = {
      {"the body's runs", ScanReach::BodyRuns, false},
      {"everywhere", ScanReach::Everywhere, false},
      {"the body's runs, fit into the text areas", ScanReach::BodyRuns, true},
  };
  for (const auto& [what, reach, fit] : scans) {
    SCOPED_TRACE(what);
    std::size_t paragraphs = 0;
    const std::vector<std::string> atOnceLines = fill("at-once.docx", reach, fit, std::nullopt, nullptr, &paragraphs);
    if (fit) {
      fill("not-fit.docx", reach, false, std::nullopt);
      EXPECT_NE(docxtest::readEntry(dir_.path() / "not-fit.docx", "word/document.xml"),
                docxtest::readEntry(dir_.path() / "at-once.docx", "word/document.xml"))
          << "the text areas make some pictures smaller";
    }
    if (reach == ScanReach::BodyRuns) {
      // The picture that is no picture, each time it stands in the body's
      // own paragraphs.
      EXPECT_EQ(paragraphs, kPlaceholderParagraphs);
      std::size_t stands = 0;
      for (std::size_t i = 0; i < kPlaceholderParagraphs; ++i) {
        stands += (i % kBodyLinks == 5) + (i % 3 == 0 && (i * 7 + 3) % kBodyLinks == 5);
      }
      ASSERT_GT(stands, 1u);
      ASSERT_EQ(atOnceLines.size(), stands);
    } else {
      EXPECT_GT(paragraphs, kPlaceholderParagraphs + 1) << "the cells, the hyperlinks and the header";
      ASSERT_GT(atOnceLines.size(), 1u);
    }
    const std::vector<std::pair<std::string, std::string>> atOnce = storedEntries(dir_.path() / "at-once.docx");
    ASSERT_FALSE(atOnce.empty());
    for (const auto& c : orders) {
      SCOPED_TRACE(c.what);
      std::size_t ahead = 0;
      EXPECT_EQ(fill("ahead.docx", reach, fit, c.order, &ahead), atOnceLines);
      if (c.allAhead) {
        EXPECT_EQ(ahead, paragraphs);
      } else {
        EXPECT_GT(ahead, 0u);
        EXPECT_LT(ahead, paragraphs);
      }
      EXPECT_TRUE(storedEntries(dir_.path() / "ahead.docx") == atOnce) << "the archives differ";
    }
  }
}

}  // namespace
}  // namespace imgfill
