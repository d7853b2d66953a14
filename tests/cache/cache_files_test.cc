/*
 * Checks the naming and look-up rules of the picture cache: the folder's name comes from the
 * document's, a file's name from the hash of its address plus an extension. The tests put files
 * into a temporary folder and ask which one answers for an address. CachedPictures is held against
 * the plain look-up, and the order of writes and finds matters there, because the folder is listed
 * at most once, at the first miss.
 */
#include "cache/cache_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache.h"
#include "cache/temp_dir.h"
#include "platform/paths.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using cachetest::TempDir;
using cachetest::writeFile;

TEST(HashURL, IsLowerCaseHexSha1OfTheBytes) {
  // Known SHA-1 answers fix the file names: with any other digest or letter case, pictures already
  // in a cache would no longer be found.
  EXPECT_EQ(hashURL(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hashURL("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hashURL("The quick brown fox jumps over the lazy dog"),
            "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");
  // hashURL drops nothing from its input, so an access key has to be kept out of the address
  // before it is hashed.
  std::string withKey = "https://h/p?rkey=a";
  EXPECT_NE(hashURL(withKey), hashURL("https://h/p?rkey=b"));
}

TEST(CacheDirName, CutsTheExtensionOffTheLastElement) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The last element starts after a slash, a backslash or a drive's colon, and loses only its last
  // extension. In "a.docx/" nothing follows the final slash, so no extension is cut and the name
  // keeps .docx.
  const Case cases[] = {
      {"Report.final.DOCX", "Report.final_images"},
      {"docs/in/Report.final.DOCX", "Report.final_images"},
      {"notes", "notes_images"},
      {".docx", "_images"},
      {"a/b/report.docx", "report_images"},
      {"C:\\Users\\me\\报告.docx", "报告_images"},
      {"C:report.docx", "report_images"},
      {"dir.d/notes", "notes_images"},
      {"dir.d\\notes", "notes_images"},
      {"a.docx/", "a.docx_images"},
      {"archive.tar.gz", "archive.tar_images"},
  };
  for (const auto& c : cases) EXPECT_EQ(cacheDirName(c.input), c.expected) << c.input;
}

TEST(JoinPath, CleansTheResult) {
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;
  };
  // Cleaning is done on the text alone: docs/x/.. becomes docs although no such folder exists. An
  // empty folder adds no leading slash, which would turn the name into an absolute path.
  const Case cases[] = {
      {"docs/report_images", "h.png", "docs/report_images/h.png"},
      {"docs//./report_images/", "h.png", "docs/report_images/h.png"},
      {"docs/x/../report_images", "h.png", "docs/report_images/h.png"},
      {"./docs", "h.png", "docs/h.png"},
      {"", "h.png", "h.png"},
      {"/abs/dir", "h.png", "/abs/dir/h.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::joinPath(c.dir, c.name), c.expected) << c.dir;
}

TEST(FindExistingImage, TakesTheFirstExtensionInFixedOrder) {
  TempDir dir;
  const std::string h = hashURL("https://h/p");
  EXPECT_EQ(findExistingImage(dir.str(), h), "");

  // None of these three may count as a hit: an unfinished download, an extension the cache does
  // not use, and a picture of another address.
  writeFile(dir.path() / (h + "_tmp"), "partial");
  writeFile(dir.path() / (h + ".jpeg"), "not a cache name");
  writeFile(dir.path() / (hashURL("other") + ".jpg"), "someone else");
  EXPECT_EQ(findExistingImage(dir.str(), h), "");

  // Listed from the weakest to the strongest: each new file must win over those already there, so
  // at the end .jpg beats the other five.
  const char* order[] = {".webp", ".tiff", ".bmp", ".gif", ".png", ".jpg"};
  for (const char* ext : order) {
    writeFile(dir.path() / (h + ext), "x");
    EXPECT_EQ(findExistingImage(dir.str(), h), (dir.path() / (h + ext)).string()) << ext;
  }
  // A folder that does not exist gives an empty answer, not an error.
  EXPECT_EQ(findExistingImage((dir.path() / "missing").string(), h), "");
}

// Listed at the first request found missing, the folder answers as the
// look-up of each request would for the pictures that were there then;
// what comes later is left to the download (which looks again first).
TEST(CachedPictures, AnswersAsTheLookUpDidWhenListed) {
  TempDir dir;
  auto req = [](const std::string& url) {
    imageRequest r;
    r.NormalizedURL = url;
    return r;
  };
  const imageRequest jpg = req("https://h/a"), webp = req("https://h/b"), both = req("https://h/c"),
                     none = req("https://h/d"), folder = req("https://h/e"), later = req("https://h/f"),
                     first = req("https://h/g"), beforeListing = req("https://h/i");
  auto cacheName = [&](const imageRequest& r, const char* ext) {
    return dir.path() / (hashURL(r.NormalizedURL) + ext);
  };
  writeFile(cacheName(jpg, ".jpg"), "x");
  writeFile(cacheName(webp, ".webp"), "x");
  writeFile(cacheName(both, ".webp"), "x");
  writeFile(cacheName(both, ".png"), "x");
  writeFile(cacheName(none, "_tmp"), "partial");
  writeFile(cacheName(none, ".jpeg"), "not a cache name");
  // A folder under a picture's name. The loop below asks only that both look-ups judge it alike.
  fs::create_directory(cacheName(folder, ".gif"));

  CachedPictures inCache(dir.str());
  EXPECT_EQ(inCache.find(jpg), cacheName(jpg, ".jpg").string());  // looked up, not listed yet
  // Written after the first find but before the first miss, so it is seen only if the listing
  // waits for that miss.
  writeFile(cacheName(beforeListing, ".gif"), "x");
  EXPECT_EQ(inCache.find(first), "");  // listed now
  writeFile(cacheName(later, ".png"), "x");
  writeFile(cacheName(first, ".png"), "x");
  for (const imageRequest* r : {&jpg, &webp, &both, &none, &folder}) {
    // The pictures written after the listing are left out of this loop, because there the two
    // answers differ.
    EXPECT_EQ(inCache.find(*r), cachedImage(*r, dir.str())) << r->NormalizedURL;
  }
  EXPECT_EQ(inCache.find(both), cacheName(both, ".png").string());
  EXPECT_EQ(inCache.find(none), "");
  EXPECT_EQ(inCache.find(later), "");
  // The file has been on disk since just after the listing, yet the answer stays empty: the
  // listing is not renewed.
  EXPECT_EQ(inCache.find(first), "");
  EXPECT_EQ(inCache.find(beforeListing), cacheName(beforeListing, ".gif").string());
  // A folder that is not there holds nothing.
  CachedPictures missing((dir.path() / "missing").string());
  // The first find runs into the missing folder when listing it, and the second is answered from
  // that empty listing.
  EXPECT_EQ(missing.find(jpg), "");
  EXPECT_EQ(missing.find(webp), "");
}

}  // namespace
}  // namespace imgfill
