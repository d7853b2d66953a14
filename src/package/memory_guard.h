// Running out of memory on an absurd input (an entry that inflates to
// gigabytes) is a failure of that document, not of the program.
#pragma once

#include <new>

#include "base/error.h"

namespace imgfill::docx {

// Calls `action` and returns its Result or Status; "out of memory" when an
// allocation inside it fails.
template <class Action>
auto withinMemory(Action&& action) -> decltype(action()) {
  try {
    return action();
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

}  // namespace imgfill::docx
