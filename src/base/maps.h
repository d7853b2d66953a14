// The two kinds of outcome map that travel between the layers: a key (a link
// or a canonical address) to the path of a local image file, or to the error
// that kept the image from being obtained.
#pragma once

#include <map>
#include <string>

#include "base/error.h"

namespace imgfill {

using PathMap = std::map<std::string, std::string>;
using ErrorMap = std::map<std::string, Error>;

}  // namespace imgfill
