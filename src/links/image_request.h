// One image to obtain: the shared record of image acquisition.
#pragma once

#include <string>

#include "uri/query.h"
#include "uri/uri.h"

namespace imgfill {

// A canonical address in parts, as normalising left it: written out it is
// the request's NormalizedURL. Kept so that the fetch address is made from
// these parts instead of parsing that text again.
struct CanonicalAddress {
  URI parts;          // scheme, host, path, fragment; rawQuery is the encoded `query`
  QueryValues query;  // decoded; never holds "rkey"
};

struct imageRequest {
  std::string Placeholder;    // the (first) link exactly as written in the document
  std::string NormalizedURL;  // canonical absolute address, never with rkey
  bool NeedsRKey = false;     // the address is on the multimedia host
  std::string AppID;          // first value of the link's appid, decoded
  CanonicalAddress address;   // NormalizedURL in parts
};

}  // namespace imgfill
