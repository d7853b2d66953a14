// The innermost error of a chain: what tests compare when the context
// around it is not what they check.
#pragma once

#include "base/error.h"

namespace errortest {

inline const imgfill::Error& rootCause(const imgfill::Error& error) {
  const imgfill::Error* e = &error;
  while (e->cause() != nullptr) e = e->cause();
  return *e;
}

}  // namespace errortest
