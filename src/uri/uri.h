// URI references in the generic syntax of RFC 3986: parsing into parts and
// writing the parts back as text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// The parts of a URI reference. Every part holds the text as it stood in the
// reference (percent-escapes left as written); the parser has checked that
// the escapes are well formed. A reference is either hierarchical
// (`opaque` empty) or opaque ("scheme:" followed by no "/", as in a mail
// address link), which has neither authority nor path.
struct URI {
  std::string scheme;      // as written (case kept); empty for a relative reference
  std::string opaque;      // after "scheme:" of an opaque reference
  bool hasAuthority = false;  // "//" stood before the authority
  bool hasUserInfo = false;   // an "@" ended user information (possibly empty)
  std::string userInfo;
  std::string host;        // host as written, with ":port" when one was given
  std::string path;
  std::string rawQuery;    // between "?" and "#", undecoded
  bool forceQuery = false; // a "?" stood with nothing after it
  std::string fragment;    // after "#"
};

// Parses `text` as a URI reference.
// Fails on a control character, a malformed percent-escape, a bad scheme,
// a host with a character a host cannot hold, a port that is not digits, a
// relative reference whose first path segment holds ":", and user
// information with characters RFC 3986 does not allow there. The messages
// read `parse "<text>": <reason>`.
Result<URI> parseURI(std::string_view text);

// Writes `uri` back as a URI reference:
//   scheme ":" ["//" [userInfo "@"] host] path ["?" rawQuery] ["#" fragment]
// (or scheme ":" opaque ...). Path and fragment keep their own valid
// percent-escapes; every byte that may not stand there unescaped is escaped
// afresh as "%XX" with upper-case hex. "?" is written when rawQuery is not
// empty or forceQuery is set; "#" when the fragment is not empty.
// The text parses again into the same parts (apart from the new escapes).
std::string writeURI(const URI& uri);

}  // namespace imgfill
