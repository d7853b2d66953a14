// The whole job as a user runs it: the built tool, a document full of
// picture links of every kind, and the outside services reached under the
// host names the tool was built with, through a forwarding proxy that sends
// them to servers of this test on the loopback interface.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/net/forward_proxy.h"
#include "support/net/test_ca.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill::e2e {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;
using testnet::Reply;
using testnet::SeenRequest;

const std::string kLegacyHost = IMGFILL_E2E_LEGACY_IMAGE_HOST;
const std::string kMediaHost = IMGFILL_E2E_MULTIMEDIA_HOST;
const std::string kOtherHost = "pictures.elsewhere.example.org";
const std::string kPrivateKey = "PRIVSECRET";
const std::string kGroupKey = "GROUPSECRET";

// Host and path of the key provider's built-in address ("https://HOST/PATH").
struct Endpoint {
  std::string host, path;
};

Endpoint keyEndpoint() {
  std::string rest = IMGFILL_E2E_RKEY_ENDPOINT;
  const std::string scheme = "https://";
  EXPECT_EQ(rest.rfind(scheme, 0), 0u) << rest;
  rest = rest.substr(scheme.size());
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  return {authority.substr(0, authority.find(':')), path};
}

// The value of query parameter `name` in a request target, empty if absent.
std::string queryValue(const std::string& target, const std::string& name) {
  std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::string query = target.substr(q + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

// 40 lower-case hexadecimal digits of the SHA-1 of `text`.
std::string sha1Hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (unsigned char b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 0xF];
  }
  return hex;
}

// One picture the servers hand out.
struct Picture {
  std::uint32_t width, height;
  std::string bytes;
};

Picture picture(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
  return {width, height, docxtest::pngBytes(width, height, rgb)};
}

// The pictures placed in a saved document, in document order: the size
// written into wp:extent and the bytes of the media part its blip names.
struct Placed {
  std::int64_t cx, cy;
  std::string bytes;
};

std::vector<Placed> placedPictures(const fs::path& docx) {
  std::map<std::string, std::string> targets;
  auto rels = docxtest::parseEntry(docx, "word/_rels/document.xml.rels");
  for (pugi::xml_node rel : rels->document_element().children("Relationship")) {
    targets[rel.attribute("Id").value()] = rel.attribute("Target").value();
  }
  std::vector<Placed> out;
  auto doc = docxtest::parseEntry(docx, "word/document.xml");
  for (const pugi::xpath_node& inline_ : doc->select_nodes("//wp:inline")) {
    pugi::xml_node extent = inline_.node().child("wp:extent");
    pugi::xml_node blip = inline_.node().select_node(".//a:blip").node();
    std::string target = targets[blip.attribute("r:embed").value()];
    Placed placed{extent.attribute("cx").as_llong(), extent.attribute("cy").as_llong(), {}};
    if (target.empty()) {
      ADD_FAILURE() << "picture without a relationship: " << blip.attribute("r:embed").value();
    } else {
      placed.bytes = docxtest::readEntry(docx, "word/" + target);
    }
    out.push_back(std::move(placed));
  }
  return out;
}

std::size_t imageRelationships(const fs::path& docx) {
  auto rels = docxtest::parseEntry(docx, "word/_rels/document.xml.rels");
  std::size_t n = 0;
  for (pugi::xml_node rel : rels->document_element().children("Relationship")) {
    if (std::string(rel.attribute("Type").value()) == docxtest::kImageType) ++n;
  }
  return n;
}

std::size_t mediaParts(const fs::path& docx) {
  auto names = docxtest::entryNames(docx);
  return static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [](const std::string& n) { return n.rfind("word/media/", 0) == 0; }));
}

class ProxyJob : public ::testing::Test {
 protected:
  ProxyJob()
      : keyCert_(ca_.issueServerCertificate({keyEndpoint().host})),
        mediaCert_(ca_.issueServerCertificate({kMediaHost})),
        keyServer_(keyCert_),
        mediaServer_(mediaCert_) {}

  void SetUp() override {
    std::string expiry = std::to_string(static_cast<long long>(std::time(nullptr)) + 3600);
    keyServer_.route(keyEndpoint().path,
                     testnet::okReply("{\"private_rkey\":\"&rkey=" + kPrivateKey + "\",\"group_rkey\":\"&rkey=" +
                                          kGroupKey + "\",\"expired_time\":" + expiry + "}",
                                      "application/json"));
    mediaServer_.route("/img", [this](const SeenRequest& seen) -> Reply {
      std::string id = queryValue(seen.target, "id");
      // Sends the client round in a circle, with the key in every address.
      if (id == "LOOP") return testnet::redirectReply(seen.target);
      auto found = mediaPictures_.find(id);
      if (found == mediaPictures_.end()) return testnet::statusReply(404);
      return testnet::okReply(found->second.bytes, "image/png");
    });
    legacyServer_.route("/img/EEE", testnet::okReply(legacyPicture_.bytes, "application/octet-stream"));
    otherServer_.route("/pics/tall.png", testnet::okReply(otherPicture_.bytes, "image/png"));

    proxy_.mapHost(keyEndpoint().host, keyServer_.port());
    proxy_.mapHost(kMediaHost, mediaServer_.port());
    proxy_.mapHost(kLegacyHost, legacyServer_.port());
    proxy_.mapHost(kOtherHost, otherServer_.port());
  }

  proctest::ChildResult runTool(const std::vector<std::string>& args = {"-in", "job.docx"}) {
    return proctest::runImgfill(args, dir_.path(), proxiedEnvironment(proxy_.url(), ca_.caFile()));
  }

  // Declared before the servers, whose threads read them.
  std::map<std::string, Picture> mediaPictures_{
      {"AAA", picture(120, 90, 0x3366cc)},
      {"BBB", picture(200, 100, 0xcc3333)},
      {"CCC", picture(96, 96, 0x33cc66)},
      {"DDD", picture(800, 600, 0x999933)},  // wider than the page allows
  };
  Picture legacyPicture_ = picture(64, 32, 0x6633cc);
  Picture otherPicture_ = picture(300, 1400, 0x33cccc);  // taller than the page

  TempDir dir_;
  testnet::TestCA ca_;
  testnet::ServerCertificate keyCert_, mediaCert_;
  testnet::TestServer keyServer_, mediaServer_;
  testnet::TestServer legacyServer_, otherServer_;
  testnet::ForwardProxy proxy_;
};

TEST_F(ProxyJob, FillsAMixedDocumentThroughTheBuiltInHostsAndAgainFromTheCacheAlone) {
  const std::string aaa = "https://" + kMediaHost + "/img?appid=1406&id=AAA&rkey=OLDKEY";
  // Same canonical address as `aaa`: other case, other order, no stale key.
  const std::string aaaVariant = "HTTPS://" + kMediaHost + "/img?id=AAA&appid=1406";
  // Same canonical address again, by the legacy host's rewrite.
  const std::string aaaLegacy = "http://" + kLegacyHost + "/img?appid=1406&id=AAA";
  const std::string bbb = "http://" + kMediaHost + "/img?id=BBB";
  const std::string ccc = "https://" + kMediaHost + "/img?appid=1407&id=CCC";
  const std::string ddd = "http://" + kLegacyHost + "/img?id=DDD&appid=1407&rkey=STALE";
  const std::string eee = "http://" + kLegacyHost + "/img/EEE?appid=1408&rkey=STALE";
  const std::string tall = "http://" + kOtherHost + "/pics/tall.png";
  const std::string missing = "http://" + kOtherHost + "/pics/missing.png";
  const std::string bare = "bare.example.com/x.png";
  const std::string loop = "https://" + kMediaHost + "/img?appid=1406&id=LOOP";

  // Good links first, so that a second document with only them can follow.
  std::vector<std::string> good = {
      docxtest::paragraph(docxtest::run("开头 Start " + placeholder(aaa) + " 中间 middle " + placeholder(aaa) +
                                        " end 结尾")),
      docxtest::textParagraph("Variant " + placeholder(aaaVariant)),
      docxtest::textParagraph(placeholder(aaaLegacy) + " legacy 旧链接"),
      docxtest::paragraph(docxtest::run("No appid: ") + docxtest::run(placeholder(bbb), "<w:b/>")),
      docxtest::textParagraph("Group 群 " + placeholder(ccc)),
      docxtest::textParagraph("Rewritten " + placeholder(ddd)),
      docxtest::textParagraph("Kept on the legacy host " + placeholder(eee)),
      docxtest::textParagraph("Elsewhere " + placeholder(tall) + " 别处"),
  };
  std::vector<std::string> bad = {
      docxtest::textParagraph("Missing " + placeholder(missing) + " 缺失"),
      docxtest::textParagraph("Bare " + placeholder(bare)),
      docxtest::textParagraph("Circle " + placeholder(loop) + " 循环"),
  };
  std::string body = docxtest::textParagraph("报告 Report");
  for (const auto& p : good) body += p;
  for (const auto& p : bad) body += p;
  DocxBuilder().body(body).writeTo(dir_ / "job.docx");

  // In document order: the pictures that must be placed.
  const std::vector<const Picture*> expected = {
      &mediaPictures_["AAA"], &mediaPictures_["AAA"], &mediaPictures_["AAA"], &mediaPictures_["AAA"],
      &mediaPictures_["BBB"], &mediaPictures_["CCC"], &mediaPictures_["DDD"], &legacyPicture_,
      &otherPicture_};

  auto result = runTool();
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(11, 8, "docs/job.docx"));

  // The failure lines, in any order: nothing else on standard error.
  std::vector<std::string> errLines = linesOf(result.err);
  std::sort(errLines.begin(), errLines.end());
  std::vector<std::string> fixedLines = {
      kFailure + missing + " (unexpected status 404)",
      kFailure + bare + " (normalize \"" + bare + "\": missing host in image url \"" + bare + "\")",
  };
  const std::string loopPrefix = kFailure + loop + " (";
  std::vector<std::string> loopLines;
  for (const auto& line : errLines) {
    if (line.rfind(loopPrefix, 0) == 0) {
      loopLines.push_back(line);
    } else {
      EXPECT_NE(std::find(fixedLines.begin(), fixedLines.end(), line), fixedLines.end()) << "unexpected line: " << line;
    }
  }
  EXPECT_EQ(errLines.size(), 3u) << result.err;
  for (const auto& line : fixedLines) EXPECT_EQ(countOf(result.err, line + "\n"), 1u) << line;
  ASSERT_EQ(loopLines.size(), 1u) << result.err;
  // The client's error names the keyed address it gave up on; the key in
  // it must not be readable.
  std::string loopCause = loopLines[0].substr(loopPrefix.size());
  EXPECT_NE(loopCause.find("id=LOOP&rkey="), std::string::npos) << loopCause;
  for (const std::string& secret : {kPrivateKey, kGroupKey}) {
    EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
  }

  // One key request for the whole run, whatever the number of keyed
  // downloads and retries.
  EXPECT_EQ(keyServer_.requestCount(), 1u);

  // Each canonical address fetched once, with the key its appid calls for;
  // stale keys of the links never travel.
  const std::set<std::string> keyed = {
      "/img?appid=1406&id=AAA&rkey=" + kPrivateKey,
      "/img?id=BBB&rkey=" + kPrivateKey,
      "/img?appid=1407&id=CCC&rkey=" + kGroupKey,
      "/img?appid=1407&id=DDD&rkey=" + kGroupKey,
  };
  std::map<std::string, int> mediaTargets;
  std::size_t loopRequests = 0;
  for (const auto& seen : mediaServer_.requests()) {
    if (queryValue(seen.target, "id") == "LOOP") {
      ++loopRequests;
      EXPECT_EQ(queryValue(seen.target, "rkey"), kPrivateKey) << seen.target;
    } else {
      ++mediaTargets[seen.target];
    }
  }
  EXPECT_GT(loopRequests, 1u);
  std::map<std::string, int> once;
  for (const auto& t : keyed) once[t] = 1;
  EXPECT_EQ(mediaTargets, once);

  auto legacySeen = legacyServer_.requests();
  ASSERT_EQ(legacySeen.size(), 1u);
  EXPECT_EQ(legacySeen[0].target, "/img/EEE?appid=1408");
  EXPECT_EQ(otherServer_.requestCount("/pics/tall.png"), 1u);
  EXPECT_GE(otherServer_.requestCount("/pics/missing.png"), 1u);

  // Everything went through the proxy under the built-in names.
  std::set<std::string> hosts;
  for (const auto& hostPort : proxy_.forwarded()) hosts.insert(hostPort.substr(0, hostPort.rfind(':')));
  EXPECT_EQ(hosts, (std::set<std::string>{keyEndpoint().host, kMediaHost, kLegacyHost, kOtherHost}));
  EXPECT_EQ(proxy_.refusedCount(), 0u);

  // The output: one picture per good placeholder, in order, at its size,
  // with the right bytes; no placeholder text left; the words around kept.
  const fs::path out = dir_ / "docs" / "job.docx";
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    std::string xml = docxtest::readEntry(out, "word/document.xml");
    EXPECT_EQ(xml.find("[图:"), std::string::npos);
    for (const char* words : {"报告 Report", "开头 Start ", " 中间 middle ", " end 结尾", "Variant ", " legacy 旧链接",
                              "No appid: ", "Group 群 ", "Rewritten ", "Kept on the legacy host ", "Elsewhere ",
                              " 别处"}) {
      EXPECT_NE(xml.find(words), std::string::npos) << words;
    }
    EXPECT_EQ(countOf(xml, "<wp:inline"), expected.size());
    EXPECT_EQ(mediaParts(out), expected.size());
    EXPECT_EQ(imageRelationships(out), expected.size());
    auto placed = placedPictures(out);
    ASSERT_EQ(placed.size(), expected.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      auto [cx, cy] = displayedEmu(expected[i]->width, expected[i]->height);
      EXPECT_EQ(placed[i].cx, cx) << "picture " << i;
      EXPECT_EQ(placed[i].cy, cy) << "picture " << i;
      EXPECT_TRUE(placed[i].bytes == expected[i]->bytes) << "picture " << i << " has other bytes";
    }
  };
  check("first run");
  if (HasFatalFailure()) return;

  // The cache: one file per canonical address (stale keys gone, query in
  // order, legacy links rewritten), named by its digest; no temporary file;
  // no key on disk.
  std::set<std::string> cached;
  for (const auto& entry : fs::directory_iterator(dir_ / "docs" / "job_images")) {
    cached.insert(entry.path().filename().string());
  }
  std::set<std::string> canonical;
  for (const std::string& address :
       {"https://" + kMediaHost + "/img?appid=1406&id=AAA", "https://" + kMediaHost + "/img?id=BBB",
        "https://" + kMediaHost + "/img?appid=1407&id=CCC",
        "https://" + kMediaHost + "/img?appid=1407&id=DDD",
        "http://" + kLegacyHost + "/img/EEE?appid=1408", tall}) {
    canonical.insert(sha1Hex(address) + ".png");
  }
  EXPECT_EQ(cached, canonical);
  std::string xml = docxtest::readEntry(out, "word/document.xml");
  for (const std::string& secret : {kPrivateKey, kGroupKey}) EXPECT_EQ(xml.find(secret), std::string::npos);

  // Second run: the same document without its failing links, every service
  // gone. The pictures come from the cache; nothing reaches the proxy.
  keyServer_.stop();
  mediaServer_.stop();
  legacyServer_.stop();
  otherServer_.stop();
  std::string goodBody = docxtest::textParagraph("报告 Report");
  for (const auto& p : good) goodBody += p;
  DocxBuilder().body(goodBody).writeTo(dir_ / "job.docx");
  std::size_t forwardedBefore = proxy_.forwardedCount();
  std::size_t refusedBefore = proxy_.refusedCount();

  auto again = runTool();
  ASSERT_FALSE(again.timedOut);
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, reportFor(8, 8, "docs/job.docx"));
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(proxy_.forwardedCount(), forwardedBefore);
  EXPECT_EQ(proxy_.refusedCount(), refusedBefore);
  check("second run");
}

TEST_F(ProxyJob, TheDocumentsOfAFolderShareOneKeyRequest) {
  const std::string media = "https://" + kMediaHost + "/img?";
  const std::string legacy = "http://" + kLegacyHost + "/img?";
  DocxBuilder()
      .body(docxtest::textParagraph("A " + placeholder(media + "appid=1406&id=AAA")) +
            docxtest::textParagraph("A " + placeholder(legacy + "appid=1407&id=DDD")))
      .writeTo(dir_ / "a.docx");
  DocxBuilder()
      .body(docxtest::textParagraph("B " + placeholder(media + "id=BBB") + placeholder(media + "appid=1407&id=CCC")))
      .writeTo(dir_ / "b.docx");
  DocxBuilder().body(docxtest::textParagraph("No pictures here, 这里没有图片.")).writeTo(dir_ / "c.docx");

  auto result = runTool({});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(2, 2, "docs/a.docx") + reportFor(2, 2, "docs/b.docx"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(keyServer_.requestCount(), 1u);
  std::multiset<std::string> targets;
  for (const auto& seen : mediaServer_.requests()) targets.insert(seen.target);
  EXPECT_EQ(targets, (std::multiset<std::string>{
                         "/img?appid=1406&id=AAA&rkey=" + kPrivateKey,
                         "/img?appid=1407&id=DDD&rkey=" + kGroupKey,
                         "/img?id=BBB&rkey=" + kPrivateKey,
                         "/img?appid=1407&id=CCC&rkey=" + kGroupKey,
                     }));
  EXPECT_EQ(countOf(docxtest::readEntry(dir_ / "docs" / "a.docx", "word/document.xml"), "<wp:inline"), 2u);
  EXPECT_EQ(countOf(docxtest::readEntry(dir_ / "docs" / "b.docx", "word/document.xml"), "<wp:inline"), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "c.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "c_images"));
}

// Many keyed pictures at once, over several workers sharing the tunnels of
// the proxy: one key request, one download each, every picture in its place.
TEST_F(ProxyJob, ManyKeyedPicturesOverManyWorkers) {
  constexpr int kPictures = 40;
  std::map<std::string, std::string> served;
  std::string body;
  for (int i = 0; i < kPictures; ++i) {
    std::string id = "M" + std::to_string(i);
    // Every picture has a size of its own, so a mix-up shows.
    served[id] = docxtest::pngBytes(static_cast<std::uint32_t>(20 + i), static_cast<std::uint32_t>(10 + 2 * i),
                                    0x102030u * static_cast<std::uint32_t>(i + 1));
    body += docxtest::textParagraph("Picture " + std::to_string(i) + " " +
                                    placeholder("https://" + kMediaHost + "/many?id=" + id +
                                                (i % 2 == 0 ? "&appid=1407" : "")));
  }
  mediaServer_.route("/many", [served](const SeenRequest& seen) -> Reply {
    return testnet::okReply(served.at(queryValue(seen.target, "id")), "image/png");
  });
  DocxBuilder().body(body).writeTo(dir_ / "job.docx");

  auto result = runTool({"-in", "job.docx", "-threads", "8"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(kPictures, kPictures, "docs/job.docx"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(keyServer_.requestCount(), 1u);
  EXPECT_EQ(mediaServer_.requestCount("/many"), static_cast<std::size_t>(kPictures));
  for (const auto& seen : mediaServer_.requests()) {
    bool group = seen.target.find("appid=1407") != std::string::npos;
    EXPECT_EQ(queryValue(seen.target, "rkey"), group ? kGroupKey : kPrivateKey) << seen.target;
  }

  auto placed = placedPictures(dir_ / "docs" / "job.docx");
  ASSERT_EQ(placed.size(), static_cast<std::size_t>(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    auto [cx, cy] = displayedEmu(20 + i, 10 + 2 * i);
    EXPECT_EQ(placed[static_cast<std::size_t>(i)].cx, cx) << i;
    EXPECT_EQ(placed[static_cast<std::size_t>(i)].cy, cy) << i;
    EXPECT_TRUE(placed[static_cast<std::size_t>(i)].bytes == served["M" + std::to_string(i)]) << i;
  }
}

// A key with characters that a query must escape travels escaped, and an
// error that names the keyed address hides it in either form.
TEST_F(ProxyJob, AKeyWithReservedCharactersTravelsEscapedAndStaysHidden) {
  keyServer_.route(keyEndpoint().path,
                   testnet::okReply("{\"private_rkey\":\"&rkey=Sec+r/e=t%41\",\"expired_time\":0}", "application/json"));
  const std::string good = "https://" + kMediaHost + "/img?id=AAA";
  const std::string loop = "https://" + kMediaHost + "/img?id=LOOP";
  DocxBuilder()
      .body(docxtest::textParagraph(placeholder(good)) + docxtest::textParagraph(placeholder(loop)))
      .writeTo(dir_ / "job.docx");

  auto result = runTool({"-in", "job.docx", "-retry", "1"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(2, 1, "docs/job.docx"));
  EXPECT_EQ(result.err.rfind(kFailure + loop + " (", 0), 0u) << result.err;
  std::set<std::string> targets;
  std::string seenTargets;
  for (const auto& seen : mediaServer_.requests()) {
    targets.insert(seen.target);
    seenTargets += seen.target + "\n";
  }
  EXPECT_TRUE(targets.count("/img?id=AAA&rkey=Sec%2Br%2Fe%3Dt%2541")) << seenTargets;
  for (const char* part : {"Sec", "r/e", "t%41", "%2Br", "%2541"}) {
    EXPECT_EQ(result.err.find(part), std::string::npos) << part << " in " << result.err;
  }
}

// A key provider that fails: only the keyed links fail, each with the
// provider's trouble behind "get rkey: ", every attempt asks again, and no
// key value shows.
struct KeyFailure {
  const char* name;
  int status;
  std::string body;
  bool trustTestCA;
  std::string cause;  // the whole cause, or its beginning when `causePrefixOnly`
  bool causePrefixOnly;
};

// Test names show the case by its name (the default would dump its bytes).
void PrintTo(const KeyFailure& c, std::ostream* os) { *os << c.name; }

class ProxyJobKeyFailure : public ProxyJob, public ::testing::WithParamInterface<KeyFailure> {};

TEST_P(ProxyJobKeyFailure, FailsOnlyTheKeyedLinks) {
  const KeyFailure& c = GetParam();
  Reply reply = testnet::okReply(c.body, "application/json");
  reply.status = c.status;
  keyServer_.route(keyEndpoint().path, reply);
  const std::string keyed = "https://" + kMediaHost + "/img?appid=1406&id=AAA";
  const std::string plain = "http://" + kLegacyHost + "/img/EEE?appid=1408";
  DocxBuilder()
      .body(docxtest::textParagraph(placeholder(keyed)) + docxtest::textParagraph(placeholder(plain)))
      .writeTo(dir_ / "job.docx");

  auto env = proxiedEnvironment(proxy_.url(), c.trustTestCA ? std::optional<fs::path>(ca_.caFile()) : std::nullopt);
  auto result = proctest::runImgfill({"-in", "job.docx", "-retry", "2"}, dir_.path(), env);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(2, 1, "docs/job.docx"));
  const std::string prefix = kFailure + keyed + " (" + c.cause;
  if (c.causePrefixOnly) {
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
  } else {
    EXPECT_EQ(result.err, prefix + ")\n");
  }
  for (const char* secret : {"PRIVSECRET", "GROUPSECRET", "LEAKME"}) {
    EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
  }
  if (c.trustTestCA) {
    EXPECT_EQ(keyServer_.requestCount(), 2u);  // one per attempt
  }
  EXPECT_EQ(mediaServer_.requestCount(), 0u);
  EXPECT_EQ(legacyServer_.requestCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Providers, ProxyJobKeyFailure,
    ::testing::Values(
        KeyFailure{"status", 500, "{}", true, "get rkey: rkey request status 500", false},
        KeyFailure{"accepted", 201, "{\"private_rkey\":\"&rkey=PRIVSECRET\"}", true,
                   "get rkey: rkey request status 201", false},
        KeyFailure{"noPrivateKey", 200, "{\"group_rkey\":\"&rkey=GROUPSECRET\"}", true,
                   "get rkey: parse private rkey: empty rkey string", false},
        // The rejected fragment is shown, but not the key that follows it.
        KeyFailure{"badFragment", 200, "{\"private_rkey\":\"rkey=&rkey=LEAKME\",\"group_rkey\":\"GROUPSECRET\"}",
                   true, "get rkey: parse private rkey: invalid rkey fragment: rkey=&rkey=", true},
        KeyFailure{"notJson", 200, "<html>", true, "get rkey: decode rkey response: ", true},
        KeyFailure{"untrusted", 200, "{\"private_rkey\":\"PRIVSECRET\"}", false, "get rkey: ", true}),
    [](const ::testing::TestParamInfo<KeyFailure>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace imgfill::e2e
