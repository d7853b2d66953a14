// The system's text for an error number.
#pragma once

#include <string>

namespace imgfill {

// The system's message for the error number `code` ("No space left on
// device", ...). Thread-safe, unlike strerror.
std::string systemErrorText(int code);

}  // namespace imgfill
