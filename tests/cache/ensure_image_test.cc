/*
 * Runs ensureImage from request to finished cache file against servers on the local machine. A
 * fixture supplies the settings, a key source, an empty temporary root and an image server; each
 * test sets routes, asks for a picture and then inspects the returned path or message, the
 * folder's contents and the number of requests served. A derived fixture adds an HTTPS key
 * provider with its own certificate authority. The common thread is that a failed download leaves
 * no file behind and that a cached picture is answered without another request.
 */
#include "cache/cache.h"
#include "cache/sample_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "cache/cache_files.h"
#include "links/links.h"
#include "cache/temp_dir.h"
#include "platform/system_error_text.h"
#include "support/net/raw_server.h"
#include "support/net/scoped_env.h"
#include "support/net/test_ca.h"
#include "support/net/test_server.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using cachetest::listNames;
using cachetest::readFile;
using cachetest::TempDir;
using cachetest::writeFile;
using testnet::Reply;
using testnet::ScopedEnv;
using testnet::ScopedNoProxy;
using testnet::TestServer;

// Whole pictures of one pixel.
const std::string pngBytes =
    "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde"
    "\0\0\0\0IEND\xae\x42\x60\x82"s;
// The closing semicolon is the GIF trailer; the cut-short test removes just this byte.
const std::string gifBytes = "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;"s;
// Only the eight-byte TIFF header, which is enough for the type tests.
const std::string tiffBytes = "II*\0\x08\0\0\0"s;
// Generous, so that tests about other matters do not fail on a slow machine.
constexpr std::chrono::milliseconds testLimit = 20s;

// An address where nothing listens.
std::string deadAddress(const std::string& scheme, const std::string& path) {
  // A server is started only to obtain a free port. The inner block destroys it before the address
  // is built, so connections there are refused.
  int port = 0;
  {
    TestServer gone;
    port = gone.port();
  }
  return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

class EnsureImageTest : public ::testing::Test {
 protected:
  // The key provider is unreachable until a fixture gives it an address.
  EnsureImageTest() { keys_.emplace(deadAddress("https", "/rkey")); }

  // The request of `url` as the links layer makes it. The test servers
  // listen on 127.0.0.1 over plain http: `needsKey` marks the request as
  // one that takes an access key, as the multimedia host's would.
  imageRequest request(const std::string& url, bool needsKey = false) {
    // Problems are reported with EXPECT, because ASSERT contains a plain return and cannot stand
    // in a function that returns a value. For the same reason a failed result falls back to an
    // empty request.
    Result<imageRequest> made = preprocessImageRequest(url, settings_);
    EXPECT_TRUE(made) << url << ": " << made.error().message();
    imageRequest req = made.value_or(imageRequest{});
    // Expected paths are worked out from `url`, while the cache names its files by the normalized
    // address; the two agree only if normalizing changes nothing.
    EXPECT_EQ(req.NormalizedURL, url) << "the tests name addresses in canonical form";
    // The flag is only ever raised: a request the links layer already marked keeps its mark.
    if (needsKey) req.NeedsRKey = true;
    return req;
  }

  // The run's side of a download: the fixture's keys and `timeLimit`.
  FetchContext within(std::chrono::milliseconds timeLimit) { return FetchContext{*keys_, timeLimit}; }

  std::string expectedPath(const std::string& url, const std::string& ext) const {
    return (fs::path(cacheDir_) / (hashURL(url) + ext)).string();
  }

  const Settings settings_{"legacy-images.example.com", "multimedia.example.com", ""};
  // Optional so that a derived fixture can replace the manager with emplace once its own provider
  // is running.
  std::optional<rkeyManager> keys_;
  ScopedNoProxy noProxy_;
  TempDir root_;
  // Must be declared after root_, whose path it reads while being initialized. Neither docs nor
  // report_images exists yet, so the first download has to create both levels.
  std::string cacheDir_ = (root_.path() / "docs" / "report_images").string();
  TestServer images_;
};

TEST_F(EnsureImageTest, DownloadsOnceAndAnswersLaterCallsFromTheCache) {
  // Neither the body nor the declared type says JPEG, so .jpg can only come from the address,
  // whose upper-case .JPEG is brought to the cache's spelling.
  images_.route("/pics/a.JPEG", testnet::okReply("jpeg bytes", "text/html"));
  const std::string url = images_.url("/pics/a.JPEG");
  auto path = ensureImage(request(url), cacheDir_, within(testLimit));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, expectedPath(url, ".jpg"));
  EXPECT_EQ(readFile(*path), "jpeg bytes");
  // The exact set of names also rules out a left-over temporary file.
  EXPECT_EQ(listNames(cacheDir_), std::set<std::string>{hashURL(url) + ".jpg"});

  auto again = ensureImage(request(url), cacheDir_, within(testLimit));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(*again, *path);
  EXPECT_EQ(images_.requestCount(), 1u);
}

TEST_F(EnsureImageTest, WorksOutTheTypeOfEachDownload) {
  struct Case {
    std::string path;
    Reply reply;
    std::string ext;    // empty when the download must fail
    std::string error;  // expected message; "%s" stands for the address
  };
  Reply emptyWebp = testnet::statusReply(204);
  emptyWebp.contentType = "image/webp";
  Reply notFound = testnet::okReply(pngBytes, "image/png");
  notFound.status = 404;
  // A known image type from the server outranks both bytes and address: /a.png holds PNG bytes
  // but, sent as image/gif, becomes .gif. The type image/jpg does not count, so the bytes of
  // /misnamed give .png. TIFF bytes alone are not enough: /x.tif succeeds through its address, and
  // /tiff, with the same bytes and type, fails. An empty answer is kept if its type or address
  // names a format.
  const std::vector<Case> cases = {
      {"/a.png?x=1", testnet::okReply(pngBytes, "image/gif"), ".gif", ""},
      {"/typed", testnet::okReply("whatever", " Image/PNG; charset=binary"), ".png", ""},
      {"/misnamed", testnet::okReply(pngBytes, "image/jpg"), ".png", ""},
      {"/octet", testnet::okReply(gifBytes, "application/octet-stream"), ".gif", ""},
      {"/folder.bmp/file", testnet::okReply("BMxxxx", ""), ".bmp", ""},
      {"/x.tif", testnet::okReply(tiffBytes, "application/octet-stream"), ".tiff", ""},
      {"/empty", emptyWebp, ".webp", ""},
      {"/tiff", testnet::okReply(tiffBytes, "application/octet-stream"), "",
       "unsupported image type for %s"},
      {"/nothing", testnet::statusReply(204), "", "unsupported image type for %s"},
      {"/gone", notFound, "", "unexpected status 404"},
      {"/error", testnet::statusReply(500), "", "unexpected status 500"},
  };
  // Routes are registered without the query, since the server matches on the path alone.
  for (const auto& c : cases) images_.route(c.path.substr(0, c.path.find('?')), c.reply);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = images_.url(c.path);
    auto path = ensureImage(request(url), cacheDir_, within(testLimit));
    if (c.ext.empty()) {
      ASSERT_FALSE(path.has_value());
      std::string expected = c.error;
      if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, url);
      EXPECT_EQ(path.error().message(), expected);
      // The look-up tries each cache extension, so a failed download may not have left a file
      // under any of them.
      EXPECT_EQ(findExistingImage(cacheDir_, hashURL(url)), "");
    } else {
      ASSERT_TRUE(path.has_value()) << path.error().message();
      EXPECT_EQ(*path, expectedPath(url, c.ext));
      EXPECT_EQ(readFile(*path), c.reply.body);
    }
    EXPECT_FALSE(fs::exists(fs::path(cacheDir_) / (hashURL(url) + "_tmp")));
  }
}

TEST_F(EnsureImageTest, ThreadsFillOneNewFolderWithDifferentPictures) {
  constexpr int pictures = 24;
  std::vector<std::string> urls;
  for (int i = 0; i < pictures; ++i) {
    std::string path = "/p" + std::to_string(i);
    // The number behind the PNG's end makes each body different, so a picture stored under
    // another's name would show.
    images_.route(path, testnet::okReply(pngBytes + std::to_string(i), "image/png"));
    urls.push_back(images_.url(path));
  }
  // Sized before the threads start, so no element moves while they write. The preset failure shows
  // up as "not run" if a slot is never filled.
  std::vector<Result<std::string>> results(pictures, fail("not run"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread steps by 8 from its own number: thread 3 takes pictures 3, 11 and 19. No two
      // threads share a slot, so the results need no lock. The cache folder does not exist yet, so
      // the threads also compete to create it.
      for (int i = t; i < pictures; i += 8) results[i] = ensureImage(request(urls[i]), cacheDir_, within(testLimit));
    });
  }
  // The results may be read only after the joins.
  for (auto& thread : threads) thread.join();
  std::set<std::string> expected;
  for (int i = 0; i < pictures; ++i) {
    ASSERT_TRUE(results[i].has_value()) << results[i].error().message();
    EXPECT_EQ(readFile(*results[i]), pngBytes + std::to_string(i));
    expected.insert(hashURL(urls[i]) + ".png");
  }
  EXPECT_EQ(listNames(cacheDir_), expected);
}

TEST_F(EnsureImageTest, ACachedPictureNeedsNeitherNetworkNorKey) {
  // The key provider of the fixture is unreachable: asking it would fail.
  const std::string url = "https://multimedia.example.com/img?appid=1407&id=abc";
  fs::create_directories(cacheDir_);
  writeFile(fs::path(cacheDir_) / (hashURL(url) + ".png"), "cached png");
  auto path = ensureImage(request(url, true), cacheDir_, within(testLimit));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, expectedPath(url, ".png"));

  // With both files present the look-up's order decides: .jpg comes before .png, so the same
  // request now gets the other path.
  writeFile(fs::path(cacheDir_) / (hashURL(url) + ".jpg"), "cached jpg");
  path = ensureImage(request(url, true), cacheDir_, within(testLimit));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, expectedPath(url, ".jpg"));
}

TEST_F(EnsureImageTest, AStaleTemporaryFileIsReplacedAndNeverReturned) {
  images_.route("/p", testnet::okReply(pngBytes, "image/png"));
  images_.route("/missing", testnet::statusReply(404));
  // The left-over has to go whether the download succeeds or ends in a 404.
  for (const char* path : {"/p", "/missing"}) {
    SCOPED_TRACE(path);
    const std::string url = images_.url(path);
    const fs::path tmp = fs::path(cacheDir_) / (hashURL(url) + "_tmp");
    fs::create_directories(cacheDir_);
    writeFile(tmp, "left over from a killed run");
    auto result = ensureImage(request(url), cacheDir_, within(testLimit));
    EXPECT_FALSE(fs::exists(tmp));
    if (std::string(path) == "/p") {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(readFile(*result), pngBytes);
    } else {
      EXPECT_FALSE(result.has_value());
    }
  }
}

// A folder where earlier versions put their one temporary name is none of
// the download's business any more: each download has a file of its own.
TEST_F(EnsureImageTest, AFolderUnderTheOldTemporaryNameIsLeftAlone) {
  images_.route("/p", testnet::okReply(pngBytes, "image/png"));
  const std::string url = images_.url("/p");
  const fs::path tmp = fs::path(cacheDir_) / (hashURL(url) + "_tmp");
  // A folder under this name would defeat a download that wanted to create a file there, so
  // success means the name is not used for writing.
  fs::create_directories(tmp);
  writeFile(tmp / "inside", "x");
  auto result = ensureImage(request(url), cacheDir_, within(testLimit));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(readFile(*result), pngBytes);
  EXPECT_EQ(readFile(tmp / "inside"), "x");
}

TEST_F(EnsureImageTest, ADownloadThatOutlivesItsTimeLimitLeavesNothing) {
  // The server sends 1,000 of 50,000 bytes and then pauses for 5 seconds, so the 400 ms limit runs
  // out in the middle of the body, when part of the picture has already arrived.
  Reply stalling = testnet::okReply(std::string(50000, 'x'), "image/png");
  stalling.stallAfter = 1000;
  stalling.stallFor = 5s;
  images_.route("/slow.png", stalling);
  const std::string url = images_.url("/slow.png");
  auto result = ensureImage(request(url), cacheDir_, within(400ms));
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message().find("timed out"), std::string::npos) << result.error().message();
  EXPECT_EQ(listNames(cacheDir_), std::set<std::string>{});
}

// A body beyond the cap (a broken or hostile server) fails the attempt and
// leaves nothing in the cache.
TEST_F(EnsureImageTest, APictureLargerThanTheCapFailsAndLeavesNothing) {
  // The body exceeds the cap by the length of pngBytes. It starts as a proper PNG and is declared
  // as one, so size is the only ground for refusing it.
  images_.route("/huge.png", testnet::okReply(pngBytes + std::string(kMaxImageBytes, 'x'), "image/png"));
  const std::string url = images_.url("/huge.png");
  // A longer limit than elsewhere, because over 100 MiB may have to be transferred before the cap
  // is hit.
  auto result = ensureImage(request(url), cacheDir_, within(std::chrono::seconds(60)));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "image larger than 100 MiB");
  EXPECT_EQ(listNames(cacheDir_), std::set<std::string>{});
}

TEST_F(EnsureImageTest, NetworkFailuresLeaveNothing) {
  // The route redirects to itself, so the client has to give up by its own rules.
  images_.route("/loop", testnet::redirectReply("/loop"));
  for (const std::string& url : {images_.url("/loop"), deadAddress("http", "/a.png")}) {
    SCOPED_TRACE(url);
    auto result = ensureImage(request(url), cacheDir_, within(testLimit));
    ASSERT_FALSE(result.has_value());
    // rfind with position 0 is a starts-with test; the rest of the text differs between the two
    // failures.
    EXPECT_EQ(result.error().message().rfind("get \"", 0), 0u) << result.error().message();
    EXPECT_EQ(listNames(cacheDir_), std::set<std::string>{});
  }
}

TEST_F(EnsureImageTest, ACacheFolderThatCannotBeMadeFails) {
  images_.route("/p.png", testnet::okReply(pngBytes, "image/png"));
  // A regular file stands where a parent folder is needed, so creating the cache folder fails for
  // every user, the superuser included.
  writeFile(root_.path() / "blocked", "a file where the docs folder should be");
  auto blocked = ensureImage(request(images_.url("/p.png")), (root_.path() / "blocked" / "x_images").string(),
                             within(testLimit));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message().rfind("mkdir ", 0), 0u) << blocked.error().message();
}

// A folder below `root` whose path is so long that the folder itself can be
// made and listed, but no file in it can be named: the system refuses that
// to every user, the superuser included.
std::string folderWithoutRoomForFiles(const fs::path& root) {
  std::string folder = root.string();
  // An element of 200 bytes stays below the usual limit of 255 for a single name.
  const std::string element(200, 'd');
  // A cache file's name is 40 hex digits and an extension.
  while (folder.size() + 1 + element.size() + 1 + 50 < PATH_MAX) folder += "/" + element;
  // The last element brings the path to PATH_MAX - 21. With 4,096 that is 4,075 bytes; a slash and
  // a name of at least 44 would make 4,120, past the 4,095 that remain beside the closing zero.
  // The loop above stops at 3,844 or more, so this element has at most 230 letters and is itself a
  // valid name.
  folder += "/" + std::string(PATH_MAX - 1 - folder.size() - 1 - 20, 'e');
  return folder;
}

TEST_F(EnsureImageTest, ACacheFolderThatCannotBeWrittenFailsAndKeepsNothing) {
  images_.route("/p.png", testnet::okReply(pngBytes, "image/png"));
  const std::string url = images_.url("/p.png");
  struct Case {
    const char* name;
    std::string folder;
    bool applies;  // permissions do not bind the superuser
  };
  const std::string longFolder = folderWithoutRoomForFiles(root_.path());
  const Case cases[] = {
      {"read-only folder", cacheDir_, ::geteuid() != 0},
      {"no room for a file name", longFolder, true},
  };
  for (const Case& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.name);
    fs::create_directories(c.folder);
    // Reading and entering stay allowed, so the look-up still works and the failure comes only
    // when a file is to be created.
    if (c.folder == cacheDir_) fs::permissions(c.folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = ensureImage(request(url), c.folder, within(testLimit));
    // Restored before the first assertion: ASSERT leaves the test at once, and a folder left
    // read-only could not be emptied when the temporary root is removed.
    fs::permissions(c.folder, fs::perms::owner_all);
    ASSERT_FALSE(result.has_value());
    const std::string& message = result.error().message();
    if (c.folder == cacheDir_) {
      EXPECT_EQ(message, "create temporary file in " + cacheDir_ + ": permission denied");
    } else {
      // Where the system makes files without a name, the file is written and
      // only its final name is refused.
      const std::string reason = ": " + systemErrorText(ENAMETOOLONG);
      EXPECT_TRUE(message == "create temporary file in " + c.folder + reason ||
                  message == "put " + (fs::path(c.folder) / (hashURL(url) + ".png")).string() + " in place" + reason)
          << message;
    }
    EXPECT_EQ(listNames(c.folder), std::set<std::string>{});
  }
}

// Downloads from the multimedia host carry a key from the (HTTPS) provider;
// the key never reaches a message or a file name.
class KeyedImageTest : public EnsureImageTest {
 protected:
  // The base constructor has already set an unreachable provider, which is replaced here. By the
  // time this body runs, the certificate authority, the server and the environment variable are in
  // place, as members are initialized first.
  KeyedImageTest() {
    provider_.route("/rkey", testnet::okReply(
                                 R"({"private_rkey":"&","group_rkey":"&rkey=G/K+1=&x=y","expired_time":0})",
                                 "application/json"));
    keys_.emplace(provider_.url("/rkey"));
  }

  testnet::TestCA ca_;
  TestServer provider_{ca_.issueServerCertificate()};
  // Declared after ca_, whose file it names. It makes the client accept the provider's
  // certificate; without it the HTTPS request for the key would fail.
  ScopedEnv trust_{"SSL_CERT_FILE", ca_.caFile().string()};
};

TEST_F(KeyedImageTest, FetchesWithTheKeyAndStoresUnderTheAddressWithout) {
  images_.route("/img", testnet::okReply(gifBytes, "image/gif"));
  const std::string url = images_.url("/img?appid=1407&id=abc");
  auto path = ensureImage(request(url, true), cacheDir_, within(testLimit));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  // The expected name is hashed from the address without the key, so a later run with a different
  // key still finds the picture.
  EXPECT_EQ(*path, expectedPath(url, ".gif"));
  ASSERT_EQ(images_.requests().size(), 1u);
  // Only the value of rkey is taken from the group key: its slash, plus and equals sign are
  // percent-encoded, and the trailing &x=y is dropped.
  EXPECT_EQ(images_.requests()[0].target, "/img?appid=1407&id=abc&rkey=G%2FK%2B1%3D");
  EXPECT_EQ(provider_.requestCount("/rkey"), 1u);

  // A cache hit asks for no key.
  ASSERT_TRUE(ensureImage(request(url, true), cacheDir_, within(testLimit)).has_value());
  // The count stays at one because the cache is consulted before a key is requested.
  EXPECT_EQ(provider_.requestCount("/rkey"), 1u);
}

TEST_F(KeyedImageTest, NoMessageShowsTheKey) {
  // Ten redirects in a row, each putting the key into the next address; the last points to /hop10,
  // for which no route is set. An error that quoted the address reached would therefore show the
  // key.
  for (int i = 0; i < 10; ++i) {
    images_.route("/hop" + std::to_string(i), testnet::redirectReply("/hop" + std::to_string(i + 1) + "?rkey=G%2FK%2B1%3D"));
  }
  Reply stalling = testnet::okReply(std::string(50000, 'x'), "image/png");
  // Ten bytes and then a pause of 5 seconds, against the limit of 1,500 ms below.
  stalling.stallAfter = 10;
  stalling.stallFor = 5s;
  images_.route("/stall", stalling);
  // Three ways to fail once the key is part of the request: a refused connection, a chain of
  // redirects and a timeout.
  const std::vector<std::string> urls = {
      deadAddress("http", "/img?appid=1407"),
      images_.url("/hop0?appid=1407"),
      images_.url("/stall?appid=1407"),
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto result = ensureImage(request(url, true), cacheDir_, within(1500ms));
    ASSERT_FALSE(result.has_value());
    const std::string& message = result.error().message();
    // The key could leak as it is sent, percent-encoded, or as the provider gave it, so both forms
    // are searched for.
    EXPECT_EQ(message.find("G%2FK"), std::string::npos) << message;
    EXPECT_EQ(message.find("G/K"), std::string::npos) << message;
    EXPECT_EQ(listNames(cacheDir_), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace imgfill

namespace imgfill {
namespace {

// Answers a download must not keep: bodies that end where the server closes
// the connection (HTTP/1.0, no Content-Length), cut before the picture's end
// mark, and a Content-Length the body falls short of. Nothing is cached,
// and the next call asks the server again.
TEST_F(EnsureImageTest, AnswersCutShortAreNotKeptAndAskedForAgain) {
  // A minimal JPEG: start of image, one segment of length 4 with two data bytes, a scan header of
  // length 2, two bytes of image data and the end marker. Cutting two bytes removes exactly that
  // marker.
  const std::string jpeg = "\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xDA\0\x02\x12\x34\xFF\xD9"s;
  struct Case {
    std::string path;
    std::string answer;
    std::string error;  // empty: the picture is kept
  };
  // The PNG loses five bytes, its last checksum and the D of IEND, so the chunk can no longer be
  // recognized. /short.png carries a whole picture but promises ten bytes more, so it fails as a
  // transfer, with the "get" prefix, and not as a cut picture. Bytes after a JPEG's end marker do
  // no harm.
  const std::vector<Case> cases = {
      {"/cut.png", testnet::closeDelimited("image/png", pngBytes.substr(0, pngBytes.size() - 5)),
       "image cut short: png without its IEND chunk"},
      {"/cut.jpg", testnet::closeDelimited("image/jpeg", jpeg.substr(0, jpeg.size() - 2)),
       "image cut short: jpeg without its end marker"},
      {"/cut.gif", testnet::closeDelimited("image/gif", gifBytes.substr(0, gifBytes.size() - 1)),
       "image cut short: gif without its trailer"},
      {"/short.png",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(pngBytes.size() + 10) +
           "\r\n\r\n" + pngBytes,
       "get \""},
      {"/whole.png", testnet::closeDelimited("image/png", pngBytes), ""},
      {"/whole.jpg", testnet::closeDelimited("image/jpeg", jpeg + "trailing"), ""},
      {"/whole.gif", testnet::closeDelimited("image/gif", gifBytes), ""},
      {"/whole.bmp", testnet::closeDelimited("image/bmp", "BM\x06\0\0\0"s), ""},
  };
  testnet::RawServer raw;
  for (const Case& c : cases) raw.route(c.path, c.answer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = raw.url(c.path);
    // The second call shows what the first one left: a kept picture holds the request count at 1,
    // while a refused one raises it to 2.
    for (int call = 1; call <= 2; ++call) {
      auto path = ensureImage(request(url), cacheDir_, within(testLimit));
      if (c.error.empty()) {
        ASSERT_TRUE(path.has_value()) << path.error().message();
        // The body starts four bytes after the position found, behind the two line ends that close
        // the headers.
        EXPECT_EQ(readFile(*path), c.answer.substr(c.answer.find("\r\n\r\n") + 4));
      } else {
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error().message().rfind(c.error, 0), 0u) << path.error().message();
        EXPECT_EQ(findExistingImage(cacheDir_, hashURL(url)), "");
      }
      EXPECT_EQ(raw.requestCount(c.path), c.error.empty() ? 1u : static_cast<std::size_t>(call));
    }
  }
  std::set<std::string> kept;
  for (const char* p : {"/whole.png", "/whole.jpg", "/whole.gif", "/whole.bmp"}) {
    kept.insert(fs::path(findExistingImage(cacheDir_, hashURL(raw.url(p)))).filename().string());
  }
  // Comparing the whole folder with the four pictures kept shows that the failed answers left
  // nothing, under any name.
  EXPECT_EQ(listNames(cacheDir_), kept);
}

// A page served with status 200 in place of a picture is handed out as a
// download (where it is placed, it is reported as unreadable), and is
// forgotten after that: the next download asks again. Pictures stay.
TEST_F(EnsureImageTest, APageInPlaceOfAPictureIsForgottenAfterUse) {
  // The address ends in .png, and that alone gives the page its place in the cache.
  images_.route("/page.png", testnet::okReply("<html><body>sign in first</body></html>", "text/html"));
  images_.route("/real.png", testnet::okReply(pngBytes, "image/png"));
  // Status 204 has no body, so an empty file is stored under .png.
  images_.route("/empty.png", testnet::statusReply(204));
  const std::string page = images_.url("/page.png");
  const std::string real = images_.url("/real.png");
  const std::string empty = images_.url("/empty.png");
  for (int call = 1; call <= 2; ++call) {
    for (const std::string& url : {page, real, empty}) {
      auto path = ensureImage(request(url), cacheDir_, within(testLimit));
      ASSERT_TRUE(path.has_value()) << path.error().message();
      EXPECT_EQ(*path, expectedPath(url, ".png"));
      // Called for the real picture too, which must survive; only the page and the empty file are
      // removed.
      forgetUnreadableDownload(*path);
    }
    EXPECT_EQ(listNames(cacheDir_), std::set<std::string>{hashURL(real) + ".png"});
  }
  // Two rounds: the forgotten files are requested in each, the real picture only in the first.
  EXPECT_EQ(images_.requestCount("/page.png"), 2u);
  EXPECT_EQ(images_.requestCount("/empty.png"), 2u);
  EXPECT_EQ(images_.requestCount("/real.png"), 1u);
  forgetUnreadableDownload((fs::path(cacheDir_) / "none.png").string());  // a file that is gone is no error
}

}  // namespace
}  // namespace imgfill
