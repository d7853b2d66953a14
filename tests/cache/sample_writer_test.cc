#include "cache/sample_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cache/temp_dir.h"

namespace imgfill {
namespace {

using cachetest::readFile;
using cachetest::TempDir;
using cachetest::writeFile;

// Hands out `data` in pieces of at most `piece` bytes, then fails with
// `failure` when one is given, else ends.
ByteReader pieces(std::string data, std::size_t piece, std::string failure = "") {
  auto offset = std::make_shared<std::size_t>(0);
  return [data, piece, failure, offset](char* buffer, std::size_t size) -> Result<std::size_t> {
    if (*offset >= data.size()) {
      if (!failure.empty()) return fail(failure);
      return std::size_t{0};
    }
    std::size_t n = std::min({piece, size, data.size() - *offset});
    data.copy(buffer, n, *offset);
    *offset += n;
    return n;
  };
}

std::string pattern(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(WriteToFileWithSample, WritesEverythingAndSamplesTheStart) {
  TempDir dir;
  const std::string path = (dir.path() / "h_tmp").string();
  for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 200000u}) {
    std::string data = pattern(size);
    writeFile(path, "older and longer content that must be truncated away entirely");
    auto sample = writeToFileWithSample(path, pieces(data, 1000));
    ASSERT_TRUE(sample.has_value()) << sample.error().message();
    EXPECT_EQ(*sample, data.substr(0, 512)) << size;
    EXPECT_EQ(readFile(path), data) << size;
  }
}

TEST(WriteToFileWithSample, ReturnsTheSourcesErrorUnchanged) {
  TempDir dir;
  const std::string path = (dir.path() / "h_tmp").string();
  auto sample = writeToFileWithSample(path, pieces(pattern(5000), 700, "connection reset by peer"));
  ASSERT_FALSE(sample.has_value());
  EXPECT_EQ(sample.error().message(), "connection reset by peer");
}

TEST(WriteToFileWithSample, ReportsAFileThatCannotBeCreated) {
  TempDir dir;
  const std::string path = (dir.path() / "no-such-folder" / "h_tmp").string();
  auto sample = writeToFileWithSample(path, pieces("abc", 10));
  ASSERT_FALSE(sample.has_value());
  EXPECT_EQ(sample.error().message(), "open " + path + ": No such file or directory");
}

TEST(WriteToFileWithSample, ReportsAFullDisk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  auto sample = writeToFileWithSample("/dev/full", pieces(pattern(100000), 4096));
  ASSERT_FALSE(sample.has_value());
  EXPECT_EQ(sample.error().message(), "write /dev/full: No space left on device");
}

}  // namespace
}  // namespace imgfill
