/*
 * Turns text into a `URI` and back. parseURI cuts the text from the outside in: fragment, scheme,
 * query, then either an opaque rest or authority and path. The check functions judge each piece
 * and are passed the whole text only so that their errors can quote it. Pieces are stored as
 * written, never decoded. writeURI joins them again, escaping what may not stand in path, query or
 * fragment, and adds a prefix where a bare path would read as an authority or a scheme.
 */
#include "uri/uri.h"

#include "text/quote.h"
#include "text/unicode.h"
#include "uri/uri_chars.h"

namespace imgfill {
namespace {

using namespace uri_detail;

// Gives the error as an unexpected value, which both the Status checks and parseURI can return
// directly.
tl::unexpected<Error> parseError(std::string_view text, std::string reason) {
  return fail("parse " + quoteQ(text) + ": " + reason);
}

std::string badEscapeReason(std::string_view escape) {
  return "invalid URL escape " + quoteQ(escape);
}

// userinfo = *( unreserved / pct-encoded / sub-delims / ":" )
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }

// "/" is included because paths are checked and written whole, not segment by segment. "%" is not,
// so appendEscaped turns a stray one into "%25".
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }

bool isFragmentChar(char c) { return isPathChar(c) || c == '?'; }

// Inside the query a "%" stays as written: the query codec judges escapes,
// and writing "%25" would change what the query says.
bool isQueryChar(char c) { return isFragmentChar(c) || c == '%'; }

// Checks a registered name (or IPv4 address): unreserved, sub-delims and
// well-formed escapes, plus non-ASCII characters for internationalised names.
// White space of any kind, invalid UTF-8 and the other ASCII bytes are what
// a host cannot hold.
Status checkHostName(std::string_view text, std::string_view name) {
  // `i` moves by whole units (a character, an escape or one byte), so it never lands inside a
  // multi-byte sequence or between the digits of an escape.
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    // The cast matters where char is signed: there a byte such as 0xC3 is negative and would
    // compare below 0x80.
    if (static_cast<unsigned char>(c) >= 0x80) {
      const DecodedRune r = decodeRune(name, i);
      if (!r.valid || isUnicodeSpace(r.rune)) {
        return parseError(text, "invalid character " + quoteQ(name.substr(i, r.size)) + " in host name");
      }
      i += r.size;
      continue;
    }
    if (c == '%') {
      if (!isEscapeAt(name, i)) return parseError(text, badEscapeReason(name.substr(i, 3)));
      i += 3;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c)) {
      return parseError(text, "invalid character " + quoteQ(name.substr(i, 1)) + " in host name");
    }
    ++i;
  }
  return {};
}

// IP-literal = "[" ( IPv6address / IPvFuture ) "]", with an optional zone
// ("%25" and the zone's name) as RFC 6874 adds it.
Status checkIPLiteral(std::string_view text, std::string_view inside) {
  // Only the characters are judged here, not the grouping of the address. "%" must start an
  // escape, so the zone in "fe80::1%25en0" passes while "fe80::1%en0" fails with "%en".
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c == '%') {
      if (!isEscapeAt(inside, i)) return parseError(text, badEscapeReason(inside.substr(i, 3)));
      // Two here and one from the loop step over the three bytes of the escape.
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && c != ':') {
      return parseError(text, "invalid character " + quoteQ(inside.substr(i, 1)) + " in host name");
    }
  }
  return {};
}

// `colonAndPort` must begin with ":", which the message quotes along with the port. Nothing after
// the colon passes, as in "host:", and no upper limit is put on the number.
Status checkPort(std::string_view text, std::string_view colonAndPort) {
  for (char c : colonAndPort.substr(1)) {
    if (!isAsciiDigit(c)) return parseError(text, "invalid port " + quoteQ(colonAndPort) + " after host");
  }
  return {};
}

// host = IP-literal / reg-name, then [ ":" port ], kept as written.
Status checkHost(std::string_view text, std::string_view host) {
  // Brackets are handled first because the colons inside them do not introduce a port. In
  // "[::1]:80" the "]" is at 4, so "::1" is checked as the address and ":80" as the port;
  // "[::1]80" fails with the invalid port "80".
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return parseError(text, "missing ']' in host");
    IMGFILL_RETURN_IF_ERROR(checkIPLiteral(text, host.substr(1, close - 1)));
    const std::string_view after = host.substr(close + 1);
    if (after.empty()) return {};
    if (after.front() != ':') return parseError(text, "invalid port " + quoteQ(after) + " after host");
    return checkPort(text, after);
  }
  // The last colon starts the port. Any earlier one stays in the name, where checkHostName refuses
  // it: "::1" without brackets splits into the name ":" and the port ":1" and fails on the name.
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) IMGFILL_RETURN_IF_ERROR(checkPort(text, host.substr(colon)));
  return checkHostName(text, host.substr(0, colon));
}

// A raw "@" is refused here. parseURI splits at the last "@", so "a@b@host" arrives as "a@b" and
// fails.
Status checkUserInfo(std::string_view text, std::string_view userInfo) {
  for (std::size_t i = 0; i < userInfo.size(); ++i) {
    if (userInfo[i] == '%') {
      if (!isEscapeAt(userInfo, i)) return parseError(text, badEscapeReason(userInfo.substr(i, 3)));
      i += 2;
    } else if (!isUserInfoChar(userInfo[i])) {
      return parseError(text, "invalid userinfo");
    }
  }
  return {};
}

// The only check that path, fragment and opaque part get beyond the control characters; other
// bytes, such as a space, are kept and escaped on writing.
Status checkEscapes(std::string_view text, std::string_view part) {
  const std::string_view bad = findBadEscape(part);
  if (!bad.empty()) return parseError(text, badEscapeReason(bad));
  return {};
}

// The length of the scheme and its ":" at the start of `text`, or 0 when
// the text does not begin with one.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text.front())) return 0;
  std::size_t i = 1;
  while (i < text.size() &&
         (isAsciiAlpha(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

bool firstSegmentHasColon(std::string_view path) {
  // Without a "/" find gives npos and the whole path is the first segment.
  const std::string_view first = path.substr(0, path.find('/'));
  return first.find(':') != std::string_view::npos;
}

// Copies `part`, keeping well-formed escapes and the bytes `allowed` lets
// stand, escaping every other byte.
template <class Allowed>
void appendEscaped(std::string& out, std::string_view part, Allowed allowed) {
  // Existing escapes are copied as they stand, hex case included, so writing does not escape them
  // twice: "50% a%2fb" becomes "50%25%20a%2fb".
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%' && isEscapeAt(part, i)) {
      out.append(part.substr(i, 3));
      i += 2;
    } else if (allowed(c)) {
      out.push_back(c);
    } else {
      appendEscapedByte(out, c);
    }
  }
}

}  // namespace

Result<URI> parseURI(std::string_view text) {
  // Runs over the whole text before any cut, as the query gets no other check.
  for (char c : text) {
    if (isControl(c)) return parseError(text, "invalid control character in URL");
  }
  if (!text.empty() && text.front() == ':') return parseError(text, "missing protocol scheme");

  URI uri;
  std::string_view rest = text;
  // The fragment goes first: a "?", ":" or "/" behind the "#" belongs to it and must not steer the
  // cuts below.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    IMGFILL_RETURN_IF_ERROR(checkEscapes(text, fragment));
    uri.fragment = fragment;
    rest = rest.substr(0, hash);
  }
  // `len` counts the colon, so "http:" gives 5 and the scheme is the first 4 bytes.
  if (const std::size_t len = schemeLength(rest); len > 0) {
    uri.scheme = rest.substr(0, len - 1);
    rest = rest.substr(len);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    uri.rawQuery = rest.substr(question + 1);
    uri.forceQuery = uri.rawQuery.empty();
    rest = rest.substr(0, question);
  }
  // "mailto:a@b" ends here with only the opaque part set, while "file:/x" goes on to the path. A
  // scheme with nothing after it also goes on and gets an empty path.
  if (!uri.scheme.empty() && !rest.empty() && rest.front() != '/') {
    IMGFILL_RETURN_IF_ERROR(checkEscapes(text, rest));
    uri.opaque = rest;
    return uri;
  }
  // Reached by texts such as "1a:b", whose start is no valid scheme; "a:b" has already been split
  // into a scheme and an opaque part.
  if (uri.scheme.empty() && !rest.empty() && rest.front() != '/' && firstSegmentHasColon(rest)) {
    return parseError(text, "first path segment in URL cannot contain colon");
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // The slash stays with the path, so a path after an authority is either empty or starts with
    // "/".
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    uri.hasAuthority = true;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      IMGFILL_RETURN_IF_ERROR(checkUserInfo(text, authority.substr(0, at)));
      uri.hasUserInfo = true;
      uri.userInfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
    }
    IMGFILL_RETURN_IF_ERROR(checkHost(text, authority));
    uri.host = authority;
  }
  IMGFILL_RETURN_IF_ERROR(checkEscapes(text, rest));
  uri.path = rest;
  return uri;
}

std::string writeURI(const URI& uri) {
  std::string out;
  if (!uri.scheme.empty()) {
    out += uri.scheme;
    out += ':';
  }
  if (!uri.opaque.empty()) {
    appendEscaped(out, uri.opaque, isFragmentChar);
  } else {
    std::string_view path = uri.path;
    if (uri.hasAuthority || uri.hasUserInfo || !uri.host.empty()) {
      out += "//";
      if (uri.hasUserInfo) {
        appendEscaped(out, uri.userInfo, isUserInfoChar);
        out += '@';
      }
      out += uri.host;
      // Keeps a relative path from running into the host: "h" and "a" give "//h/a", not "//ha".
      if (!path.empty() && path.front() != '/') out += '/';
    } else if (path.substr(0, 2) == "//") {
      // Without an authority a path may not begin with "//": it would read
      // as one. "/." keeps the path's meaning.
      out += "/.";
    } else if (uri.scheme.empty() && !path.empty() && path.front() != '/' && firstSegmentHasColon(path)) {
      // Likewise a relative path whose first segment holds ":" would read
      // as a scheme.
      out += "./";
    }
    appendEscaped(out, path, isPathChar);
  }
  if (!uri.rawQuery.empty() || uri.forceQuery) {
    out += '?';
    for (char c : uri.rawQuery) {
      if (isQueryChar(c)) {
        out.push_back(c);
      } else {
        appendEscapedByte(out, c);
      }
    }
  }
  if (!uri.fragment.empty()) {
    out += '#';
    appendEscaped(out, uri.fragment, isFragmentChar);
  }
  return out;
}

}  // namespace imgfill
