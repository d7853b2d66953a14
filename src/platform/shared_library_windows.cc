/*
 * Loads DLLs by UTF-8 name and looks up their functions, turning a failed load into a readable
 * reason.
 */
#include "platform/shared_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/system_error_text.h"
#include "platform/windows_text.h"

namespace imgfill {

Result<void*> loadSharedLibrary(const char* fileName) {
  // Found beside imgfill.exe first, where its package puts the DLLs.
  HMODULE library = LoadLibraryW(wideFromUtf8(fileName).c_str());
  if (library == nullptr) {
    const DWORD code = GetLastError();
    // Windows also gives this code when the DLL exists but one it depends on is missing.
    if (code == ERROR_MOD_NOT_FOUND) return fail(std::string("cannot be found"));
    return fail(systemErrorText(errorNumberFromWindows(code)) + " (error " + std::to_string(code) + ")");
  }
  return static_cast<void*>(library);
}

void* findLibraryFunction(void* library, const char* name) {
  // Null for an unknown name, which bindLibraryFunction records as missing.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace imgfill
