// What a document gets for each distinct link, keyed by the link exactly as
// written in the document (the rewriting looks placeholders up by that
// text): the path of a local image file, or the error that kept the image
// from being obtained. Every link is a key of exactly one of the two maps.
#pragma once

#include <map>
#include <string>

#include "base/error.h"

namespace imgfill {

using PathMap = std::map<std::string, std::string>;
using ErrorMap = std::map<std::string, Error>;

}  // namespace imgfill
