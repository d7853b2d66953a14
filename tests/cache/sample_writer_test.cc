/*
 * Streams generated bodies through writeToFileWithSample into a PendingFile in a fresh folder,
 * then checks the returned sample or error and, in some tests, the bytes read back from the file.
 * pieces() plays the source: it sets how much each read delivers and can end in an error. The
 * tests cover the 512-byte sample, a source that fails, the size cap and a write that the system
 * refuses.
 */
#include "cache/sample_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cache/temp_dir.h"
#include "platform/pending_file.h"
#include "support/docx/resource_limit.h"

namespace imgfill {
namespace {

using cachetest::readFile;
using cachetest::TempDir;
using cachetest::writeFile;

// Hands out `data` in pieces of at most `piece` bytes, then fails with
// `failure` when one is given, else ends.
ByteReader pieces(std::string data, std::size_t piece, std::string failure = "") {
  // The position lives behind a shared pointer because the lambda's own captures are const, and so
  // that copies of the reader go on from the same place.
  auto offset = std::make_shared<std::size_t>(0);
  return [data, piece, failure, offset](char* buffer, std::size_t size) -> Result<std::size_t> {
    if (*offset >= data.size()) {
      if (!failure.empty()) return fail(failure);
      return std::size_t{0};
    }
    // Never more than the caller's buffer holds, the piece size allows or the data has left.
    std::size_t n = std::min({piece, size, data.size() - *offset});
    data.copy(buffer, n, *offset);
    *offset += n;
    return n;
  };
}

// The letters repeat every 26 bytes, so a lost or repeated 1000-byte piece shifts the pattern by
// 12 letters and shows up in the comparison.
std::string pattern(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// The written bytes, read back through the pending file's own path.
std::string pendingContent(const PendingFile& file) { return readFile(file.readablePath()); }

TEST(WriteToFileWithSample, WritesEverythingAndSamplesTheStart) {
  TempDir dir;
  // 511, 512 and 513 straddle the sample size; for shorter data substr returns everything, so the
  // sample is the whole body.
  for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 200000u}) {
    std::string data = pattern(size);
    PendingFile file;
    ASSERT_EQ(file.create(dir.path(), "h"), 0);
    auto sample = writeToFileWithSample(file, "dir", pieces(data, 1000));
    ASSERT_TRUE(sample.has_value()) << sample.error().message();
    EXPECT_EQ(*sample, data.substr(0, 512)) << size;
    EXPECT_EQ(pendingContent(file), data) << size;
  }
}

TEST(WriteToFileWithSample, ReturnsTheSourcesErrorUnchanged) {
  TempDir dir;
  PendingFile file;
  ASSERT_EQ(file.create(dir.path(), "h"), 0);
  auto sample = writeToFileWithSample(file, "dir", pieces(pattern(5000), 700, "connection reset by peer"));
  ASSERT_FALSE(sample.has_value());
  EXPECT_EQ(sample.error().message(), "connection reset by peer");
}

// The cap counts bytes of the body: exactly the cap passes, one byte more
// fails, whatever the size of the pieces.
TEST(WriteToFileWithSample, RefusesABodyBeyondTheCap) {
  struct Case {
    std::size_t size;
    std::size_t piece;
    bool passes;
  };
  // 3 << 20 is 3145728 bytes, the "3 MiB" of the message.
  const std::uint64_t cap = 3 << 20;
  for (const Case& c : {Case{3 << 20, 4096, true}, Case{(3 << 20) + 1, 4096, false},
                        Case{(3 << 20) + 1, 1 << 20, false}, Case{8 << 20, 32768, false}}) {
    TempDir dir;
    PendingFile file;
    ASSERT_EQ(file.create(dir.path(), "h"), 0);
    auto sample = writeToFileWithSample(file, "dir", pieces(std::string(c.size, 'x'), c.piece), cap);
    EXPECT_EQ(sample.has_value(), c.passes) << c.size;
    if (!c.passes) {
      EXPECT_EQ(sample.error().message(), "image larger than 3 MiB");
      EXPECT_LE(pendingContent(file).size(), cap) << "nothing beyond the cap is written";
    }
  }
}

#if defined(__unix__)
TEST(WriteToFileWithSample, ReportsAFullDisk) {
  TempDir dir;
  PendingFile file;
  ASSERT_EQ(file.create(dir.path(), "h"), 0);
  // Declared outside the block so that it outlives the limit; the text "not run" would show up
  // below if it were never replaced.
  Result<std::string> sample = fail("not run");
  {
    // 64 KiB is 16 pieces of 4096 bytes, so the 100000-byte body hits the limit partway through.
    const docxtest::ResourceLimit limit(RLIMIT_FSIZE, 64 * 1024);
    sample = writeToFileWithSample(file, "dir", pieces(pattern(100000), 4096));
  }
  ASSERT_FALSE(sample.has_value());
  EXPECT_EQ(sample.error().message(), "write dir: file too large");
}
#endif

}  // namespace
}  // namespace imgfill
