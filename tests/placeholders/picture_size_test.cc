/*
 * Checks how a picture's size in millimetres is worked out: from pixel counts at 96 per inch, from
 * a declared resolution, and by fitting a natural size into a page's text area. The table tests
 * name the current row with SCOPED_TRACE, so a failed expectation tells which case broke. Where
 * scaleImage has stated sizes they are compared with EXPECT_EQ, which pins the order of the
 * arithmetic, while naturalSize and fitPicture may differ by 1e-9 mm. Extreme inputs are checked
 * for sign and bounds instead of exact values.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "layout/page_geometry.h"
#include "placeholders/image_meta.h"
#include "placeholders/picture.h"

namespace imgfill {
namespace {

// 210 * 0.75 is exactly 157.5 as a double, so the 157.5 in the tables below is the limit itself
// and not a rounding of it.
constexpr PageLimits kDefaultLimits{210 * 0.75, 297};
constexpr PageLimits kFullWidth{210 * 1.0, 297};

TEST(PictureSizeTest, PixelsToMillimetersDividesFirst) {
  EXPECT_EQ(pixelsToMillimeters(96), 25.4);
  EXPECT_EQ(pixelsToMillimeters(1), 1.0 / 96 * 25.4);
  EXPECT_EQ(pixelsToMillimeters(0), 0.0);
  // The other order gives a different last bit for one pixel.
  EXPECT_NE(pixelsToMillimeters(1), 25.4 / 96);
}

// Expected sizes worked out apart from the code: each step of the sizing
// rules (px / 96 x 25.4, the width limit, then the height limit) done in
// exact rational arithmetic and rounded once to the nearest double, as
// IEEE 754 defines every operation. The hexadecimal literals are those
// doubles bit for bit; the decimal comment is for reading.
struct SizeCase {
  const char* name;
  PageLimits limits;
  std::int64_t widthPx, heightPx;
  double widthMM, heightMM;
};

TEST(PictureSizeTest, FitsIntoThePageLimitsBitForBit) {
  // Limits unlike the two shared sets show that the caller's values are used. 300 px is 79.375 mm
  // and passes the 100.3 width limit; 1000 px is about 264.58 mm, so the height limit shrinks both
  // sides by 50.7 / 264.58 and leaves about 15.21 mm of width.
  constexpr PageLimits kOddLimits{100.3, 50.7};
  // The 1000x4000 row needs both steps in order: about 264.58 x 1058.33 mm becomes 157.5 x 630 at
  // the width limit, and 297 / 630 then takes the width down to 74.25.
  const SizeCase cases[] = {
      // 26.458333333333332 x 13.229166666666666
      {"unchanged 100x50", kDefaultLimits, 100, 50, 0x1.a755555555555p+4, 0x1.a755555555555p+3},
      {"one inch", kDefaultLimits, 96, 96, 25.4, 25.4},
      // 0.2645833333333333: one pixel, just below 1/96 inch in millimetres
      {"one pixel", kDefaultLimits, 1, 1, 0x1.0eeeeeeeeeeeep-2, 0x1.0eeeeeeeeeeeep-2},
      {"width limit", kDefaultLimits, 800, 600, 157.5, 118.125},
      {"width then height limit", kDefaultLimits, 1000, 4000, 74.25, 297},
      {"full page width", kFullWidth, 1920, 1080, 210, 118.125},
      // scale x width lands one bit below the limit: 157.49999999999997
      // x 78.04757185332012.
      {"width limit, one bit below", kDefaultLimits, 1009, 500, 0x1.3afffffffffffp+7, 0x1.3830b6ad08e15p+6},
      // ... and here one bit above it: 157.50000000000003 x 73.59813084112149.
      {"width limit, one bit above", kDefaultLimits, 1070, 500, 0x1.3b00000000001p+7, 0x1.26647c6945621p+6},
      // 14.85 x 297
      {"height limit only", kDefaultLimits, 100, 2000, 0x1.db33333333333p+3, 297},
      // 100.3 x 30.09
      {"other limits, width", kOddLimits, 1000, 300, 100.3, 0x1.e170a3d70a3d7p+4},
      // 15.210000000000003 x 50.7
      {"other limits, height", kOddLimits, 300, 1000, 0x1.e6b851eb851edp+3, 50.7},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureSize got = scaleImage(c.limits, c.widthPx, c.heightPx);
    // EXPECT_EQ on doubles has no tolerance, so a formula that is equal on paper but rounds at a
    // different step fails here.
    EXPECT_EQ(got.widthMM, c.widthMM);
    EXPECT_EQ(got.heightMM, c.heightMM);
  }
}

TEST(PictureSizeTest, SizeExactlyAtTheLimitIsKept) {
  // The limits come from the same conversion as the sizes, so the two agree to the last bit, at
  // about 158.75 x 238.125 mm.
  const PageLimits limits{pixelsToMillimeters(600), pixelsToMillimeters(900)};
  const PictureSize got = scaleImage(limits, 600, 900);
  EXPECT_EQ(got.widthMM, pixelsToMillimeters(600));
  EXPECT_EQ(got.heightMM, pixelsToMillimeters(900));
}

TEST(PictureSizeTest, UnknownSizeFallsBackToFourByThreeInches) {
  // One side that is zero or negative is enough to replace both, so 50x0 does not keep its 50. The
  // smallest int64 has no positive counterpart, so code that negated it would overflow.
  const std::int64_t sizes[][2] = {{0, 0}, {0, 50}, {50, 0}, {-1, 50}, {50, -7},
                                   {std::numeric_limits<std::int64_t>::min(), 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    const PictureSize got = scaleImage(kDefaultLimits, size[0], size[1]);
    EXPECT_EQ(got.widthMM, 101.6);
    EXPECT_EQ(got.heightMM, 76.2);
  }
}

TEST(PictureSizeTest, AbsurdSizesStayFiniteAndWithinTheLimits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t k2p31 = std::int64_t{1} << 31;
  // 2^31 is the first value beyond a signed 32-bit integer and 0x7FFFFFFF the last one within it.
  // The 1 x kMax row shrinks to a width of roughly 3e-17 mm, which must still be above zero.
  const std::int64_t sizes[][2] = {{kMax, kMax}, {kMax, 1}, {1, kMax}, {k2p31, k2p31},
                                   {k2p31, 1}, {1, k2p31}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    const PictureSize got = scaleImage(kDefaultLimits, size[0], size[1]);
    EXPECT_TRUE(std::isfinite(got.widthMM));
    EXPECT_TRUE(std::isfinite(got.heightMM));
    EXPECT_GT(got.widthMM, 0);
    EXPECT_GT(got.heightMM, 0);
    // scale x width may lie a bit above the limit, never more.
    EXPECT_LE(got.widthMM, kDefaultLimits.maxImageWidth * (1 + 1e-12));
    // The height gets no slack: where its limit applies, the result is expected to be exactly 297,
    // as in the table above.
    EXPECT_LE(got.heightMM, kDefaultLimits.maxImageHeight);
  }
}

// A resolution left at 0 counts as not declared for that direction.
imageMeta metaOf(std::int64_t w, std::int64_t h, double dpiX = 0, double dpiY = 0) {
  imageMeta meta;
  meta.widthPx = w;
  meta.heightPx = h;
  meta.dotsPerInchX = dpiX;
  meta.dotsPerInchY = dpiY;
  return meta;
}

struct NaturalCase {
  const char* name;
  imageMeta meta;
  double widthMM, heightMM;
};

TEST(PictureSizeTest, NaturalSizeFollowsTheDeclaredResolution) {
  // Each side is pixels / resolution x 25.4, so 150 px at 300 per inch is 12.7 mm. Resolutions
  // from 20 to 10000 are accepted, both ends included; if either direction falls outside, both use
  // 96. No page limit applies at this stage: 720 px at 72 per inch stays 254 mm wide.
  const NaturalCase cases[] = {
      {"none declared: 96 per inch", metaOf(96, 192), 25.4, 50.8},
      {"300 per inch: 4 x 3 inches", metaOf(1200, 900, 300, 300), 101.6, 76.2},
      {"11811 pixels per metre", metaOf(1200, 900, 299.9994, 299.9994), 101.6002032004064, 76.2001524003048},
      {"x and y apart", metaOf(150, 150, 300, 150), 12.7, 25.4},
      {"72 per inch", metaOf(720, 72, 72, 72), 254, 25.4},
      {"least plausible", metaOf(20, 40, 20, 20), 25.4, 50.8},
      {"most plausible", metaOf(10000, 5000, 10000, 10000), 25.4, 12.7},
      {"absurdly low: 96 instead", metaOf(96, 96, 1, 1), 25.4, 25.4},
      {"just below the least", metaOf(96, 96, 19.99, 19.99), 25.4, 25.4},
      {"absurdly high: 96 instead", metaOf(96, 96, 10001, 10001), 25.4, 25.4},
      {"one direction absurd: both 96", metaOf(96, 96, 300, 0.5), 25.4, 25.4},
      {"one direction missing: both 96", metaOf(96, 96, 300, 0), 25.4, 25.4},
      {"unknown pixel size: 4 x 3 inches", metaOf(0, 50, 300, 300), 101.6, 76.2},
  };
  for (const NaturalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureSize got = naturalSize(c.meta);
    EXPECT_NEAR(got.widthMM, c.widthMM, 1e-9);
    EXPECT_NEAR(got.heightMM, c.heightMM, 1e-9);
  }
}

struct FitCase {
  const char* name;
  PictureSize natural;
  // In twips, 1440 to the inch; a side without a value takes its limit from the fallback.
  docx::TextArea area;
  // Share of the text width the picture may take. It lowers the limit and never enlarges: at 0.5
  // the A4 width allows about 79.6 mm, and a picture 50 mm wide stays at 50.
  double fraction;
  double widthMM, heightMM;
};

TEST(PictureSizeTest, FitsIntoTheTextArea) {
  // 9026 x 13958 twips: A4 with one-inch margins, 159.2086... x 246.2036... mm.
  const docx::TextArea a4{9026.0, 13958.0};
  const docx::TextArea widthOnly{9026.0, std::nullopt};
  const docx::TextArea heightOnly{std::nullopt, 13958.0};
  const docx::TextArea nothing{};
  const FitCase cases[] = {
      {"small stays", {50, 40}, a4, 1, 50, 40},
      {"wide to the text width", {300, 100}, a4, 1, 159.2086111111111, 53.06953703703704},
      {"tall to the text height", {100, 400}, a4, 1, 61.55090277777778, 246.20361111111112},
      {"exactly the text width stays", {159.2086111111111, 10}, a4, 1, 159.2086111111111, 10},
      {"half the text width", {300, 100}, a4, 0.5, 79.60430555555555, 26.534768518518518},
      {"a fraction does not enlarge", {50, 40}, a4, 0.5, 50, 40},
      {"no height stated: 297 mm", {100, 400}, widthOnly, 1, 74.25, 297},
      {"no width stated: 157.5 mm", {300, 100}, heightOnly, 1, 157.5, 52.5},
      {"nothing stated: the fixed limits", {1000, 4000}, nothing, 1, 74.25, 297},
  };
  const PageLimits fallback{157.5, 297};
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureSize got = fitPicture(c.natural, c.area, fallback, c.fraction);
    EXPECT_NEAR(got.widthMM, c.widthMM, 1e-9);
    EXPECT_NEAR(got.heightMM, c.heightMM, 1e-9);
  }
}

TEST(PictureSizeTest, FittedSizesStayPositiveAndInside) {
  const docx::TextArea tiny{0.001, 0.001};
  const PageLimits fallback{157.5, 297};
  // Scaling 1e-300 by 157.5 / 1e300 falls far below the smallest double and would give 0 in plain
  // arithmetic, yet both sides must come back positive.
  for (const PictureSize natural : {PictureSize{1e-300, 1e300}, PictureSize{1e300, 1e-300},
                                    PictureSize{1e300, 1e300}, PictureSize{1e-300, 1e-300}}) {
    for (const docx::TextArea& area : {tiny, docx::TextArea{9026.0, 13958.0}, docx::TextArea{}}) {
      const PictureSize got = fitPicture(natural, area, fallback, 1);
      EXPECT_GT(got.widthMM, 0);
      EXPECT_GT(got.heightMM, 0);
      // natural x (limit / natural) may lie a bit above the limit, never more.
      const double slack = 1 + 1e-12;
      // The bound is worked out again from the area: twips / 1440 x 25.4, or the fallback's value
      // for a side that is not stated.
      EXPECT_LE(got.widthMM, (area.widthTwips ? *area.widthTwips / 1440 * 25.4 : 157.5) * slack);
      EXPECT_LE(got.heightMM, (area.heightTwips ? *area.heightTwips / 1440 * 25.4 : 297) * slack);
    }
  }
}

}  // namespace
}  // namespace imgfill
