// Access keys as the provider hands them out.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// Reduces a key fragment to the key. A fragment is the bare key, or a piece
// of a query string ("&rkey=KEY&other=x"): white space at both ends is
// trimmed, one leading "&" dropped, everything from the next "&" cut off;
// without "=" the rest is the key (possibly empty), otherwise what follows
// the first "=" (which may itself hold "="). The key is not percent-decoded.
// Fails with "empty rkey string" for a blank fragment and with
// "invalid rkey fragment: <raw>" when nothing follows the "=" (with the
// value of any further rkey parameter in `raw` shown as REDACTED).
Result<std::string> extractRKeyValue(std::string_view raw);

}  // namespace imgfill
