/*
 * Checks how a picture link, as found in a document, becomes the one canonical address used to
 * fetch it. Tables of links run through expectNormalizes, which compares the address, its parts,
 * the appid and whether an access key is needed. The tables take the stages one by one: trimming
 * and reference decoding, scheme and host, the key and appid rules, then the query. Failing links
 * go through preprocessImageRequest instead, and their complete messages are compared. The host
 * names in testSettings are repeated literally in the tables, so both must change together.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/settings.h"
#include "links/links.h"

namespace imgfill {
namespace {

// Host names of the tests' own, so that nothing depends on the names the
// tool is built with.
constexpr const char* kLegacy = "legacy-images.test";
// Links to kLegacy that carry appid 1406 or 1407 are expected to move to this host.
constexpr const char* kMedia = "media-images.test";

// The order of the values matters: links without a host are completed with the first, and
// new-media links move to the second. With the two swapped, "/x.png" would no longer lead to
// legacy-images.test.
const Settings testSettings{kLegacy, kMedia, "https://rkey.test/rkey"};

class NormalizeImageURL : public ::testing::Test {};

// A link that must normalize, with everything expected of the result.
struct GoodCase {
  const char* input;
  const char* url;
  // True in the rows whose result lies on the bare media host. With a port, as in
  // media-images.test:80, it is false.
  bool needsRKey;
  // The decoded value of the first appid parameter, or "" if there is none or it is empty. "+1407"
  // is therefore expected as " 1407", with a space.
  const char* appID;
};

// Runs one row. A failed ASSERT leaves only this helper and not the calling test, so the rows
// after it still run. The pointers in the case are used only during the call.
void expectNormalizes(const GoodCase& c) {
  SCOPED_TRACE(c.input);
  auto got = normalizeImageURL(c.input, testSettings);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->url, c.url);
  // The result holds the address both as text and in parts. Writing the parts out again shows that
  // a rewrite of the host, scheme or query reached both.
  EXPECT_EQ(writeURI(got->address.parts), c.url) << "the parts write out as the address";
  EXPECT_EQ(got->needsRKey, c.needsRKey);
  EXPECT_EQ(got->appID, c.appID);
}

// References are decoded before the query is split, so "&#38;" and "&#x26;" separate parameters
// just as "&amp;" does: "b=2&#38;a=1&#x26;c=3" gives three parameters, which come out sorted as
// a=1, b=2, c=3.
TEST_F(NormalizeImageURL, TrimsUnicodeSpaceAndDecodesHTMLReferences) {
  const GoodCase cases[] = {
      {"\xC2\xA0https://a.test/x.png\xE3\x80\x80", "https://a.test/x.png", false, ""},
      {" \t\r\nhttps://a.test/x.png\xE2\x80\x8A\xE2\x80\xA8", "https://a.test/x.png", false, ""},
      // Inner white space stays and is escaped in the path.
      {"\xE3\x80\x80https://a.test/a b\xE3\x80\x80.png ", "https://a.test/a%20b%E3%80%80.png", false, ""},
      {"https://a.test/p?b=2&amp;a=1", "https://a.test/p?a=1&b=2", false, ""},
      {"https://a.test/p?b=2&#38;a=1&#x26;c=3", "https://a.test/p?a=1&b=2&c=3", false, ""},
      // Legacy names decode without ";", taking the "&" with them: the
      // parameter joins the value before it.
      {"https://a.test/p?a=1&times=3", "https://a.test/p?a=1%C3%97%3D3", false, ""},
      {"https://a.test/p?a=1&notify=1", "https://a.test/p?a=1%C2%ACify%3D1", false, ""},
      {"https://a.test/p?&times=3&a=1", "https://a.test/p?a=1&%C3%97=3", false, ""},
      {"https://a.test/p?x=&lt;&gt;", "https://a.test/p?x=%3C%3E", false, ""},
      // Decoding happens once.
      {"https://a.test/&amp;lt;.png", "https://a.test/&lt;.png", false, ""},
  };
  for (const auto& c : cases) expectNormalizes(c);
}

// The whole white-space set is trimmed, and nothing beyond it: U+200B (zero
// width space) and U+180E (no longer white space) stay and are escaped.
TEST_F(NormalizeImageURL, TrimsExactlyTheWhiteSpaceSet) {
  const char* const space[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000",
                               "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                               "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (const char* ws : space) {
    // The joined string is a temporary that lives until the end of this full expression, which
    // covers the call. Keeping the case in a variable first would leave its input pointer
    // dangling.
    expectNormalizes({(std::string(ws) + "https://a.test/x" + ws).c_str(), "https://a.test/x", false, ""});
  }
  // U+200B directly follows U+200A, which is trimmed, so this catches a range that reaches one too
  // far. Its UTF-8 bytes E2 80 8B appear as escapes in the path.
  expectNormalizes({"https://a.test/x\u200B", "https://a.test/x%E2%80%8B", false, ""});
  expectNormalizes({"https://a.test/x\u180E", "https://a.test/x%E1%A0%8E", false, ""});
}

TEST_F(NormalizeImageURL, SchemeAndHost) {
  const GoodCase cases[] = {
      {"//a.test/x.png", "https://a.test/x.png", false, ""},
      {"/x.png?k=v", "https://legacy-images.test/x.png?k=v", false, ""},
      {"https:/x.png", "https://legacy-images.test/x.png", false, ""},
      {"https:///x.png", "https://legacy-images.test/x.png", false, ""},
      {"HTTP://A.Test/Path/X.PNG", "http://a.test/Path/X.PNG", false, ""},
      {"HtTpS://LEGACY-IMAGES.TEST/A?appid=1", "https://legacy-images.test/A?appid=1", false, "1"},
      {"ftp://a.test/x.png", "ftp://a.test/x.png", false, ""},
      {"http://user:pw@a.test:8080/x", "http://user:pw@a.test:8080/x", false, ""},
      {"https://a.test", "https://a.test", false, ""},
      {"https://a.test/x#frag", "https://a.test/x#frag", false, ""},
      {"https://a.test/x?b=1#frag", "https://a.test/x?b=1#frag", false, ""},
      {"https://a.test/%e5%9b%be.png", "https://a.test/%e5%9b%be.png", false, ""},
      {"https://a.test/\xE5\x9B\xBE.png", "https://a.test/%E5%9B%BE.png", false, ""},
  };
  for (const auto& c : cases) expectNormalizes(c);
}

// The rkey parameter is dropped on every host in the table. In the first row, rkey=X goes, appid
// 1407 moves the link from the legacy to the media host, http becomes https, and a fresh key is
// asked for. With appid 1408 the key is dropped as well, but the host stays and no key is needed.
// The appid is compared after decoding, so "%31407" counts as 1407.
TEST_F(NormalizeImageURL, AccessKeyAndAppIDRules) {
  const GoodCase cases[] = {
      {"http://legacy-images.test/g?appid=1407&rkey=X&id=9",
       "https://media-images.test/g?appid=1407&id=9", true, "1407"},
      {"https://legacy-images.test/g?rkey=X&appid=1406", "https://media-images.test/g?appid=1406", true, "1406"},
      {"/g?appid=1407", "https://media-images.test/g?appid=1407", true, "1407"},
      {"https://legacy-images.test/g?appid=1408&rkey=X", "https://legacy-images.test/g?appid=1408", false, "1408"},
      // "+1407" decodes to " 1407", which is no new-media appid.
      {"https://legacy-images.test/g?appid=+1407", "https://legacy-images.test/g?appid=+1407", false, " 1407"},
      {"https://legacy-images.test/g?appid=%31407", "https://media-images.test/g?appid=1407", true, "1407"},
      // Hosts are compared with their port.
      {"https://legacy-images.test:443/g?appid=1407", "https://legacy-images.test:443/g?appid=1407", false, "1407"},
      {"http://media-images.test:80/d", "http://media-images.test:80/d", false, ""},
      // The first appid counts, both stay.
      {"https://legacy-images.test/g?appid=1407&appid=1408", "https://media-images.test/g?appid=1407&appid=1408",
       true, "1407"},
      {"https://legacy-images.test/g?appid=1408&appid=1407", "https://legacy-images.test/g?appid=1408&appid=1407",
       false, "1408"},
      {"http://media-images.test/d?id=1", "https://media-images.test/d?id=1", true, ""},
      {"http://MEDIA-IMAGES.test/d?appid=1", "https://media-images.test/d?appid=1", true, "1"},
      // Names are case-sensitive: only "rkey" goes, only "appid" counts.
      {"https://a.test/x?RKEY=1&rkey=2&rKey=3&AppID=1407", "https://a.test/x?AppID=1407&RKEY=1&rKey=3", false, ""},
      {"https://a.test/x?appid=7&rkey", "https://a.test/x?appid=7", false, "7"},
      {"https://a.test/x?appid=", "https://a.test/x?appid=", false, ""},
  };
  for (const auto& c : cases) expectNormalizes(c);
}

// Parameters are sorted by name, but equal names keep their order: b=2, a=1, b=1 becomes a=1, b=2,
// b=1. Values are written anew, with a space as "+" and escapes in upper case. A bare "?" stays
// because its query is empty from the start, whereas "?&" and "?rkey=only" lose the mark because
// no parameter is left of them. So "x" and "x?" remain different addresses.
TEST_F(NormalizeImageURL, CanonicalQuery) {
  const GoodCase cases[] = {
      {"https://a.test/x?b=2&a=1", "https://a.test/x?a=1&b=2", false, ""},
      {"https://a.test/x?a=1&b=2", "https://a.test/x?a=1&b=2", false, ""},
      {"https://a.test/x?a", "https://a.test/x?a=", false, ""},
      {"https://a.test/x?k=%2f%e5", "https://a.test/x?k=%2F%E5", false, ""},
      {"https://a.test/x?k=a+b&l=a%20b", "https://a.test/x?k=a+b&l=a+b", false, ""},
      {"https://a.test/x?k=a b", "https://a.test/x?k=a+b", false, ""},
      {"https://a.test/x?&&b=1&&", "https://a.test/x?b=1", false, ""},
      {"https://a.test/x?b=2&a=1&b=1", "https://a.test/x?a=1&b=2&b=1", false, ""},
      {"https://a.test/x?rkey=only", "https://a.test/x", false, ""},
      {"https://a.test/x?rkey=only#f", "https://a.test/x#f", false, ""},
      {"https://a.test/x?", "https://a.test/x?", false, ""},
      {"https://a.test/x?#f", "https://a.test/x?#f", false, ""},
      {"https://a.test/x?&", "https://a.test/x", false, ""},
  };
  for (const auto& c : cases) expectNormalizes(c);
}

// The appid is compared as text, with no trimming and no conversion to a number.
TEST_F(NormalizeImageURL, IsNewMediaAppID) {
  EXPECT_TRUE(isNewMediaAppID("1406"));
  EXPECT_TRUE(isNewMediaAppID("1407"));
  // Near misses: "01407" and "+1407" would pass if read as numbers, "14070" if only the start were
  // compared, and the ones with white space if they were trimmed.
  for (const char* other : {"", "1408", "1405", " 1407", "1407 ", "01407", "+1407", "14070", "1406\n"}) {
    EXPECT_FALSE(isNewMediaAppID(other)) << other;
  }
}

// The group appid is 1407 alone. 1406 is a new-media appid too, so the two predicates must not be
// used in place of each other.
TEST(IsGroupAppID, OnlyTheExactGroupAppID) {
  EXPECT_TRUE(isGroupAppID("1407"));
  for (const char* other : {"1406", "", " 1407", "1407 ", "14070", "01407"}) {
    EXPECT_FALSE(isGroupAppID(other)) << other;
  }
}

// A link that must fail, with the complete message expected for it.
struct BadCase {
  const char* input;
  const char* message;  // of preprocessImageRequest
};

TEST_F(NormalizeImageURL, FailuresAreWrappedWithTheLinkAsWritten) {
  const BadCase cases[] = {
      {"", "normalize \"\": empty image url"},
      {"\xE3\x80\x80", "normalize \"\\u3000\": empty image url"},
      {" \xC2\xA0\t", "normalize \" \\u00a0\\t\": empty image url"},
      {"a.test/x.png", "normalize \"a.test/x.png\": missing host in image url \"a.test/x.png\""},
      {" a.test/x.png", "normalize \" a.test/x.png\": missing host in image url \" a.test/x.png\""},
      {"mailto:someone@a.test", "normalize \"mailto:someone@a.test\": missing host in image url \"mailto:someone@a.test\""},
      {"https:a.test/x.png", "normalize \"https:a.test/x.png\": missing host in image url \"https:a.test/x.png\""},
      {"https://", "normalize \"https://\": missing host in image url \"https://\""},
      {"https://a.test/x?a=1;b=2",
       "normalize \"https://a.test/x?a=1;b=2\": parse query for \"https://a.test/x?a=1;b=2\": "
       "invalid semicolon separator in query"},
      // The ";" of a decoded reference: "&amp;" is a reference, "&amp;;" leaves one.
      {"https://a.test/x?a=1&amp;;b", "normalize \"https://a.test/x?a=1&amp;;b\": parse query for "
                                      "\"https://a.test/x?a=1&amp;;b\": invalid semicolon separator in query"},
      {"https://a.test/x?a=%zz",
       "normalize \"https://a.test/x?a=%zz\": parse query for \"https://a.test/x?a=%zz\": invalid URL escape \"%zz\""},
      {"https://a b.test/x", "normalize \"https://a b.test/x\": parse \"https://a b.test/x\": invalid character \" \" "
                             "in host name"},
      {"https://a.test:8o/x", "normalize \"https://a.test:8o/x\": parse \"https://a.test:8o/x\": invalid port \":8o\" "
                              "after host"},
      {"https://a.test/%zz", "normalize \"https://a.test/%zz\": parse \"https://a.test/%zz\": invalid URL escape "
                             "\"%zz\""},
      {"a:b/c", "normalize \"a:b/c\": missing host in image url \"a:b/c\""},
      {"1a:b/c", "normalize \"1a:b/c\": parse \"1a:b/c\": first path segment in URL cannot contain colon"},
      // A control character may also come out of a reference.
      {"https://a.test/x&#10;y", "normalize \"https://a.test/x&#10;y\": parse \"https://a.test/x\\ny\": invalid "
                                 "control character in URL"},
  };
  for (const auto& c : cases) {
    auto req = preprocessImageRequest(c.input, testSettings);
    // Unlike in expectNormalizes, a failure here ends the whole test, so later rows are not tried.
    // It has to stop, since the next line reads the error of a failed result.
    ASSERT_FALSE(req) << c.input;
    EXPECT_EQ(req.error().message(), c.message);
  }
}

}  // namespace
}  // namespace imgfill
