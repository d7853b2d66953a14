#include "platform/shared_library.h"

#include <dlfcn.h>

namespace imgfill {

Result<void*> loadSharedLibrary(const char* fileName) {
  // Symbols are bound as they are first called, and kept out of the global
  // scope: nothing else of ours should resolve against them.
  void* library = dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(reason != nullptr ? reason : "cannot be loaded");
  }
  return library;
}

void* findLibraryFunction(void* library, const char* name) { return dlsym(library, name); }

}  // namespace imgfill
