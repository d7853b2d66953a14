/*
 * Decides whether a link names a local file, and under what name. localPictureName sorts the
 * trimmed link: rooted links and schemes other than "file" are addresses, drive paths and plain
 * relative links are names taken as written, and "file:" links go on to fileURLPath, which checks
 * the host and decodes the path. The disk is not touched, and no state is kept between calls.
 */
#include "links/local_link.h"

#include "text/quote.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the scheme that `text` begins with, ":" not counted; 0 for
// none (RFC 3986: a letter, then letters, digits, "+", "-", ".").
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text.front())) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  // Without a colon there is no scheme, however well the characters fit: "chart" gives 0.
  return 0;
}

bool isDrivePath(std::string_view text) {
  return text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> fileURLPath(std::string_view raw, std::string_view afterScheme, const LocalLinkRules& rules) {
  std::string_view rest = afterScheme;
  // The cut comes before the decoding, so an escaped "%3F" stays in the name as a "?".
  if (const std::size_t end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && asciiLower(host) != "localhost") {
      return fail("file url " + quoteQ(raw) + " names the host " + quoteQ(host) + ", not this machine");
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!rest.starts_with("/")) return fail("file url " + quoteQ(raw) + " has no absolute path");
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%2" the "%" is at 2, and 2 + 2 is not below the
    // size 4, so the escape is malformed.
    const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
    if (low < 0) return fail("file url " + quoteQ(raw) + ": malformed percent-escape");
    if (high == 0 && low == 0) return fail("file url " + quoteQ(raw) + " names a NUL byte");
    // "%20" gives 2 * 16 + 0 = 32, a space.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // "/C:/pics/a.png": the drive, not a folder named "C:".
  if (rules.drivePaths && isDrivePath(std::string_view(path).substr(1))) path.erase(0, 1);
  return path;
}

}  // namespace

std::optional<Result<std::string>> localPictureName(std::string_view raw, const LocalLinkRules& rules) {
  const std::string_view link = trimUnicodeSpace(raw);
  if (link.empty() || link.front() == '/' || link.front() == '\\') return std::nullopt;
  // Tested before the scheme, since schemeLength would take the "C" of "C:/a.png" for a scheme and
  // the link for an address.
  if (rules.drivePaths && isDrivePath(link)) return std::string(link);
  if (const std::size_t scheme = schemeLength(link); scheme != 0) {
    if (asciiLower(link.substr(0, scheme)) != "file") return std::nullopt;
    return fileURLPath(raw, link.substr(scheme + 1), rules);
  }
  return std::string(link);
}

}  // namespace imgfill
