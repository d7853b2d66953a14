/*
 * Feeds short byte strings to nextJpegSegment and checks one step of the walk at a time. An
 * in-memory reader supplies the bytes and counts how many were taken, so each case pins the step,
 * the segment's fields and the position where the next step would start. Each string is read under
 * both rule sets, from the beginning each time.
 */
#include "base/jpeg_segments.h"

#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

using namespace std::string_literals;

// Bytes in memory; a read of more than is left takes nothing.
class Bytes {
 public:
  explicit Bytes(std::string_view d) : d_(d) {}
  bool read(unsigned char* out, std::size_t n) {
    // at_ never passes the end, so the subtraction cannot wrap. A refused read leaves the position
    // alone: for FF C4 00 the two-byte length fails and the count stays at 2.
    if (d_.size() - at_ < n) return false;
    std::memcpy(out, d_.data() + at_, n);
    at_ += n;
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  // Only a view: the string behind it must outlive the reader.
  std::string_view d_;
  std::size_t at_ = 0;
};

// The two rule sets differ only on what a well-formed file never holds
// between segments: the header reader passes over it, the orientation
// search does not.
TEST(NextJpegSegment, ReadsOneStepUnderEitherRules) {
  // The defaults are the lenient rules.
  constexpr JpegWalkRules kLenient;
  constexpr JpegWalkRules kStrict{.passOverStrayBytes = false, .passOverStuffedAndStart = false};
  struct Outcome {
    JpegStep step;
    unsigned marker;
    std::uint32_t dataBytes;
    std::size_t consumed;
  };
  // dataBytes is the stored length less its own two bytes: 00 10 gives 16 - 2 = 14. Under strict
  // rules FF 00 is taken as a marker, so the following FF E1 is read as its length, and 0xFFE1 - 2
  // = 0xFFDF. ImageData stops right after the marker: the SOS case consumes 6 of its 8 bytes and
  // leaves the length unread. The s suffix keeps zero bytes inside the strings.
  const struct {
    const char* name;
    std::string bytes;
    Outcome lenient;
    Outcome strict;
  } cases[] = {
      {"segment", "\xFF\xE0\x00\x10"s, {JpegStep::Segment, 0xE0, 14, 4}, {JpegStep::Segment, 0xE0, 14, 4}},
      {"fill bytes", "\xFF\xFF\xFF\xC0\x00\x11"s, {JpegStep::Segment, 0xC0, 15, 6}, {JpegStep::Segment, 0xC0, 15, 6}},
      {"stray bytes", "\x12\x34\xFF\xE1\x00\x08"s, {JpegStep::Segment, 0xE1, 6, 6}, {JpegStep::StrayByte, 0, 0, 1}},
      {"FF 00", "\xFF\x00\xFF\xE1\x00\x08"s, {JpegStep::Segment, 0xE1, 6, 6}, {JpegStep::Segment, 0x00, 0xFFDF, 4}},
      {"second SOI", "\xFF\xD8\xFF\xDB\x00\x43"s, {JpegStep::Segment, 0xDB, 0x41, 6},
       {JpegStep::Segment, 0xD8, 0xFFD9, 4}},
      {"restart and TEM, then SOS", "\xFF\xD0\xFF\x01\xFF\xDA\x00\x0C"s, {JpegStep::ImageData, 0xDA, 0, 6},
       {JpegStep::ImageData, 0xDA, 0, 6}},
      {"EOI", "\xFF\xD9"s, {JpegStep::ImageData, 0xD9, 0, 2}, {JpegStep::ImageData, 0xD9, 0, 2}},
      {"length below two", "\xFF\xC4\x00\x01"s, {JpegStep::BadLength, 0, 0, 4}, {JpegStep::BadLength, 0, 0, 4}},
      {"length cut short", "\xFF\xC4\x00"s, {JpegStep::CutShort, 0, 0, 2}, {JpegStep::CutShort, 0, 0, 2}},
      {"fill bytes to the end", "\xFF\xFF"s, {JpegStep::CutShort, 0, 0, 2}, {JpegStep::CutShort, 0, 0, 2}},
      {"nothing", ""s, {JpegStep::CutShort, 0, 0, 0}, {JpegStep::CutShort, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ""));
      const JpegWalkRules& rules = strict ? kStrict : kLenient;
      const Outcome& want = strict ? c.strict : c.lenient;
      Bytes in(c.bytes);
      // A fresh segment for each run, so the zeros expected after a failed step cannot be hidden
      // by an earlier case's values.
      JpegSegment segment;
      EXPECT_EQ(nextJpegSegment(in, rules, segment), want.step);
      EXPECT_EQ(segment.marker, want.marker);
      EXPECT_EQ(segment.dataBytes, want.dataBytes);
      EXPECT_EQ(in.at(), want.consumed);
    }
  }
}

}  // namespace
}  // namespace imgfill
