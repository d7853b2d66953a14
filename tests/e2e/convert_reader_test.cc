// A real reader shows every converted picture: a document filled with
// -convert from WebP, BMP, TIFF and turned JPEG links is converted to PDF by
// LibreOffice, and poppler lists each picture, in order, with its upright
// pixel size and at the size computed from it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/net/forward_proxy.h"
#include "support/net/test_server.h"
#include "support/pictures/pillow_pictures.h"
#include "support/process/run_process.h"
#include "support/reader/document_reader.h"

namespace imgfill::e2e {
namespace {

using docxtest::TempDir;

// The links in the document carry this name, and the proxy maps it to the local test server's
// port.
const std::string kPictureHost = "pictures.example.com";

TEST(ReaderConvertedPictures, EveryConvertedPictureIsShownUprightAtItsSize) {
  // A missing tool fails the test instead of skipping it.
  const std::string missing = readertest::firstMissing({"soffice", "pdfimages", "pdftoppm"});
  ASSERT_TRUE(missing.empty()) << missing << " not installed: run scripts/install-deps";
  ASSERT_TRUE(picturetest::pillowAvailable()) << "python3-pil is missing: run scripts/install-deps";
  TempDir dir;
  const fs::path pictures = dir / "pictures";
  fs::create_directories(pictures);
  picturetest::makePillowFixtures(pictures);

  // Fixture, and its size as it must be shown (upright, trimmed where the
  // turn trims).
  const struct {
    const char* fixture;
    std::int64_t width, height;
  } placed[] = {
      {"webp_lossy", 64, 48},         {"webp_lossless_alpha", 61, 37}, {"webp_animated", 40, 30},
      {"bmp_24", 61, 37},             {"bmp_32_alpha", 61, 37},        {"bmp_8_palette", 61, 37},
      {"tiff_rgba_lzw", 61, 37},      {"tiff_grey_16", 33, 21},        {"tiff_two_pages", 61, 37},
      {"jpeg_orientation_6", 64, 48}, {"jpeg_orientation_3", 64, 48},  {"jpeg_trimmed_6", 64, 45},
  };
  testnet::TestServer server;
  testnet::ForwardProxy proxy;
  proxy.mapHost(kPictureHost, server.port());
  std::string body;
  // Paragraphs are added in the order of the table, and the checks at the end pair picture i of
  // the PDF with entry i, so the two orders must stay the same.
  for (const auto& p : placed) {
    const fs::path file = picturetest::fixtureFile(pictures, p.fixture);
    const std::string path = "/" + file.filename().string();
    server.route(path, testnet::okReply(docxtest::readFile(file), ""));
    body += docxtest::textParagraph(std::string(p.fixture) + ": " + placeholder("http://" + kPictureHost + path));
  }
  docxtest::DocxBuilder().body(body).writeTo(dir / "pictures.docx");

  const auto result = proctest::runImgfill({"-in", "pictures.docx", "-convert"}, dir.path(),
                                           proxiedEnvironment(proxy.url(), std::nullopt));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const int count = static_cast<int>(std::size(placed));
  EXPECT_EQ(result.out, reportFor(count, count, "docs/pictures.docx"));
  EXPECT_EQ(result.err, "");

  const fs::path pdf = readertest::convertToPdf(dir / "docs" / "pictures.docx", dir / "pdf", dir / "lo");
  ASSERT_TRUE(fs::exists(pdf));
  const readertest::PdfImages all = readertest::listPdfImages(pdf);
  std::vector<readertest::ListedImage> images;
  for (const auto& image : all.images) {
    // pdfimages lists the transparency mask of a picture as a row of its own, with another type.
    // Only rows of type "image" are kept, so that pictures with alpha don't shift the pairing with
    // the table.
    if (image.type == "image") images.push_back(image);
  }
  // This has to stop the test on a mismatch, because the loop below uses the index of a listed
  // image to read the table.
  ASSERT_EQ(images.size(), std::size(placed)) << all.listing;
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(placed[i].fixture);
    EXPECT_EQ(images[i].width, placed[i].width) << all.listing;
    EXPECT_EQ(images[i].height, placed[i].height) << all.listing;
    // The resolution is a divisor in the lines below, so zero must end the test here.
    ASSERT_GT(images[i].xPpi, 0);
    const SizeMM want = displayedSize(placed[i].width, placed[i].height);
    // Pixels divided by pixels per inch give inches, and 25.4 turns those into millimetres: 64
    // pixels listed at 96 ppi are shown about 16.93 mm wide.
    const double shownWidth = static_cast<double>(images[i].width) / images[i].xPpi * 25.4;
    // The listed ppi is a whole number and may be off by half a unit, which shifts the computed
    // width by about 0.5 / ppi of itself. For 16.93 mm at 96 ppi that is about 0.09 mm, and the
    // fixed 0.1 mm comes on top. Only the width is compared in millimetres; the height is checked
    // in pixels alone.
    EXPECT_NEAR(shownWidth, want.width, want.width * 0.5 / images[i].xPpi + 0.1) << all.listing;
  }
  EXPECT_TRUE(readertest::renderFirstPage(pdf));
}

}  // namespace
}  // namespace imgfill::e2e
