// Shared libraries loaded while the program runs rather than when it starts:
// for a library that many runs never use, so that those runs do not pay for
// mapping and relocating it and everything it pulls in.
#pragma once

#include <string>

#include "base/error.h"

namespace imgfill {

// The library named `fileName`, found the way the system finds the
// libraries a program is linked with, loaded with every library it needs.
// It stays loaded until the process ends. Fails with the loader's reason.
// Thread-safe.
Result<void*> loadSharedLibrary(const char* fileName);

// The address of the function `name` in a library from loadSharedLibrary,
// or nullptr when it has none. Thread-safe.
void* findLibraryFunction(void* library, const char* name);

// Fills `slot` with the function `name` of `library`; when it has none,
// leaves `slot` null and, if `missing` is still empty, names it there. For
// filling a table of functions and reporting the first one missing.
template <class Function>
void bindLibraryFunction(void* library, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(findLibraryFunction(library, name));
  if (slot == nullptr && missing.empty()) missing = name;
}

}  // namespace imgfill
