/*
 * Checks that parseURI splits a reference into parts or explains why it cannot, and that writeURI
 * turns the parts back into text. The first tests compare single parts and full error messages.
 * The later ones chain both functions: parsed text must be written back unchanged or with the
 * missing escapes added, and parts filled in by hand must give text that is stable when parsed and
 * written again.
 */
#include "uri/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace imgfill {
namespace {

// One input and the parts expected from it. Parts keep their spelling, so "HTTP" and "Example.COM"
// are not lowered, and an absent part is an empty string.
struct PartsCase {
  const char* input;
  const char* scheme;
  const char* userInfo;
  const char* host;
  const char* path;
  const char* rawQuery;
  bool forceQuery;
  const char* fragment;
  // What follows the scheme's colon when no slash comes next, up to the query:
  // "https:example.com/a.png?x=1" gives "example.com/a.png" here and leaves host and path empty.
  const char* opaque;
};

TEST(ParseURI, SplitsIntoParts) {
  const PartsCase cases[] = {
      {"https://Example.COM/a/B.png", "https", "", "Example.COM", "/a/B.png", "", false, "", ""},
      {"HTTP://u:p@h:8080/p?q=1&r#frag", "HTTP", "u:p", "h:8080", "/p", "q=1&r", false, "frag", ""},
      {"//h/p", "", "", "h", "/p", "", false, "", ""},
      {"/only/path?x", "", "", "", "/only/path", "x", false, "", ""},
      {"https:/one-slash", "https", "", "", "/one-slash", "", false, "", ""},
      {"https:///three", "https", "", "", "/three", "", false, "", ""},
      {"https://h", "https", "", "h", "", "", false, "", ""},
      {"https://h?", "https", "", "h", "", "", true, "", ""},
      {"https://h/p?#f", "https", "", "h", "/p", "", true, "f", ""},
      {"https://h/p??", "https", "", "h", "/p", "?", false, "", ""},
      {"https://h/p#a#b", "https", "", "h", "/p", "", false, "a#b", ""},
      {"https://h/p#x?y", "https", "", "h", "/p", "", false, "x?y", ""},
      {"https://h:/p", "https", "", "h:", "/p", "", false, "", ""},
      {"https://[::1]:443/p", "https", "", "[::1]:443", "/p", "", false, "", ""},
      {"https://\xE4\xBE\x8B\xE5\xAD\x90.cn/p", "https", "", "\xE4\xBE\x8B\xE5\xAD\x90.cn", "/p", "", false, "", ""},
      {"mailto:someone@example.com", "mailto", "", "", "", "", false, "", "someone@example.com"},
      {"https:example.com/a.png?x=1", "https", "", "", "", "x=1", false, "", "example.com/a.png"},
      {"example.com/a.png", "", "", "", "example.com/a.png", "", false, "", ""},
      {"a/b:c", "", "", "", "a/b:c", "", false, "", ""},
      {"", "", "", "", "", "", false, "", ""},
      // Spaces and raw non-ASCII in path, query and fragment are left to the
      // writer to escape.
      {"https://h/a b/\xE5\x9B\xBE?q=a b#f g", "https", "", "h", "/a b/\xE5\x9B\xBE", "q=a b", false, "f g", ""},
      // The query's escapes are judged by the query codec, not here.
      {"https://h/p?a=%zz", "https", "", "h", "/p", "a=%zz", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto uri = parseURI(c.input);
    ASSERT_TRUE(uri) << uri.error().message();
    EXPECT_EQ(uri->scheme, c.scheme);
    EXPECT_EQ(uri->userInfo, c.userInfo);
    EXPECT_EQ(uri->host, c.host);
    EXPECT_EQ(uri->path, c.path);
    EXPECT_EQ(uri->rawQuery, c.rawQuery);
    EXPECT_EQ(uri->forceQuery, c.forceQuery);
    EXPECT_EQ(uri->fragment, c.fragment);
    EXPECT_EQ(uri->opaque, c.opaque);
  }
}

// The host is kept as written: a colon without a port stays ("h:"), and the "%25" before an IPv6
// zone is not decoded to '%'.
TEST(ParseURI, HostKeepsItsPortAndBrackets) {
  const struct {
    const char* input;
    const char* host;
  } cases[] = {
      {"https://h:443/", "h:443"},
      {"https://h/", "h"},
      {"https://h:/", "h:"},
      {"https://[fe80::1%25eth0]:80/", "[fe80::1%25eth0]:80"},
      {"https://[::1]/", "[::1]"},
      {"/p", ""},
  };
  for (const auto& c : cases) {
    auto uri = parseURI(c.input);
    ASSERT_TRUE(uri) << c.input;
    EXPECT_EQ(uri->host, c.host) << c.input;
  }
}

TEST(ParseURI, RejectsWithMessage) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"https://h/a\tb", "parse \"https://h/a\\tb\": invalid control character in URL"},
      {"https://h/a\x7F", "parse \"https://h/a\\u007f\": invalid control character in URL"},
      {"\nhttps://h/", "parse \"\\nhttps://h/\": invalid control character in URL"},
      {"https://h/a%zzb", "parse \"https://h/a%zzb\": invalid URL escape \"%zz\""},
      {"https://h/a%4", "parse \"https://h/a%4\": invalid URL escape \"%4\""},
      {"https://h/a#%", "parse \"https://h/a#%\": invalid URL escape \"%\""},
      {"https://h%g1/", "parse \"https://h%g1/\": invalid URL escape \"%g1\""},
      {"https://u%@h/", "parse \"https://u%@h/\": invalid URL escape \"%\""},
      {"https:a%zz", "parse \"https:a%zz\": invalid URL escape \"%zz\""},
      {"https://h:80a/", "parse \"https://h:80a/\": invalid port \":80a\" after host"},
      {"https://h:-1/", "parse \"https://h:-1/\": invalid port \":-1\" after host"},
      {"https://[::1]x/", "parse \"https://[::1]x/\": invalid port \"x\" after host"},
      {"https://[::1/", "parse \"https://[::1/\": missing ']' in host"},
      {"https://a b/", "parse \"https://a b/\": invalid character \" \" in host name"},
      {"https://a\xE3\x80\x80/", "parse \"https://a\\u3000/\": invalid character \"\\u3000\" in host name"},
      {"https://a\xFF/", "parse \"https://a\\xff/\": invalid character \"\\xff\" in host name"},
      {"https://a<b/", "parse \"https://a<b/\": invalid character \"<\" in host name"},
      {"https://a:b:80/", "parse \"https://a:b:80/\": invalid character \":\" in host name"},
      {"https://u@v@h/", "parse \"https://u@v@h/\": invalid userinfo"},
      {"https://u s@h/", "parse \"https://u s@h/\": invalid userinfo"},
      {"1.2.3.4:80/x", "parse \"1.2.3.4:80/x\": first path segment in URL cannot contain colon"},
      {"a b:c", "parse \"a b:c\": first path segment in URL cannot contain colon"},
      {":x", "parse \":x\": missing protocol scheme"},
  };
  for (const auto& c : cases) {
    auto uri = parseURI(c.input);
    ASSERT_FALSE(uri) << c.input;
    EXPECT_EQ(uri.error().message(), c.message);
  }
}

TEST(WriteURI, RoundTripsWhatItParsed) {
  const char* cases[] = {
      "https://Example.COM/a/B.png",
      "HTTP://u:p@h:8080/p?q=1&r#frag",
      "//h/p",
      "/only/path?x",
      "https:/one-slash",
      "https:///three",
      "https://h?",
      "https://h/p?",
      "https://h:/p",
      "https://[::1]:443/p",
      "mailto:someone@example.com",
      "https:example.com/a.png?x=1",
      "example.com/a.png",
      "https://h/%e5%9B%be%2F?a=%zz&b=+#%41x",
      "https://h/!$&'()*+,;=:@-._~/?/?:@#/?:@",
      "https://h/p?a=%25",
      "https://h/p?q\xE2\x80\x99",
      "",
  };
  for (const char* c : cases) {
    auto uri = parseURI(c);
    ASSERT_TRUE(uri) << c;
    // Only one case holds this byte, and its raw query bytes come out escaped, so the expected
    // text is fixed here. Another input with the same byte would need its own expectation.
    if (std::string(c).find('\xE2') != std::string::npos) {
      EXPECT_EQ(writeURI(*uri), "https://h/p?q%E2%80%99");
    } else {
      EXPECT_EQ(writeURI(*uri), c);
    }
  }
}

// A '%' that already starts an escape is left alone, or "%2f" would turn into "%252f". A space in
// the query becomes "%20" here, not the '+' that encodeQuery writes. An empty fragment loses its
// '#', unlike an empty query, which keeps its '?'.
TEST(WriteURI, EscapesWhatMayNotStandUnescaped) {
  const struct {
    const char* input;
    const char* want;
  } cases[] = {
      {"https://h/a b/\xE5\x9B\xBE.png", "https://h/a%20b/%E5%9B%BE.png"},
      // The link's own escapes stay as written, lower-case hex included.
      {"https://h/%2f%e5 x", "https://h/%2f%e5%20x"},
      {"https://h/a\"<>\\^`{|}[]", "https://h/a%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
      {"https://h/p#a b#c", "https://h/p#a%20b%23c"},
      {"https://h/p?a b", "https://h/p?a%20b"},
      {"https://h/p#", "https://h/p"},
  };
  for (const auto& c : cases) {
    auto uri = parseURI(c.input);
    ASSERT_TRUE(uri) << c.input;
    EXPECT_EQ(writeURI(*uri), c.want) << c.input;
  }
}

// Parts set by hand (as callers do when they change a host or a path) are
// written so that they parse back into the same parts.
TEST(WriteURI, KeepsHandMadePartsUnambiguous) {
  // A null userInfo means there is none, while "" would mean one that is present but empty. The
  // null check also keeps a null pointer from being assigned to a std::string.
  auto make = [](const char* scheme, const char* userInfo, const char* host, const char* path) {
    URI uri;
    uri.scheme = scheme;
    uri.hasUserInfo = userInfo != nullptr;
    uri.userInfo = userInfo ? userInfo : "";
    uri.host = host;
    uri.path = path;
    return uri;
  };
  // Written plainly, "//x" would read as the host "x", "a:b/c" as the scheme "a", and host "h"
  // with path "p" as the host "hp". An '@' inside the user info becomes "%40", so that the real
  // separator stays the only one.
  const struct {
    URI uri;
    const char* want;
  } cases[] = {
      {make("", nullptr, "", "//x"), "/.//x"},
      {make("", nullptr, "", "a:b/c"), "./a:b/c"},
      {make("https", nullptr, "h", "p"), "https://h/p"},
      {make("", nullptr, "", "100%"), "100%25"},
      {make("https", "a@b c", "h", ""), "https://a%40b%20c@h"},
  };
  for (const auto& c : cases) {
    const std::string text = writeURI(c.uri);
    EXPECT_EQ(text, c.want);
    auto back = parseURI(text);
    ASSERT_TRUE(back) << text;
    // Compares text and not parts, since parts may gain what the writer added: the path "p" after
    // a host comes back as "/p".
    EXPECT_EQ(writeURI(*back), text);
  }
}

}  // namespace
}  // namespace imgfill
