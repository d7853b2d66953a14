#include "platform/shared_library.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace imgfill {

Result<void*> loadSharedLibrary(const char* fileName) {
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(fileName);
  if (library == nullptr) return fail("error " + std::to_string(GetLastError()));
  return static_cast<void*>(library);
#else
  // Symbols are bound as they are first called, and kept out of the global
  // scope: nothing else of ours should resolve against them.
  void* library = dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(reason != nullptr ? reason : "cannot be loaded");
  }
  return library;
#endif
}

void* findLibraryFunction(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

}  // namespace imgfill
