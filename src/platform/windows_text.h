// Texts between UTF-8, as the tool keeps them, and UTF-16, as Windows'
// wide functions take them; and Windows' error codes as error numbers.
// Windows only (the *_windows.cc files).
#pragma once

#include <string>
#include <string_view>

namespace imgfill {

std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

// The error number (errno) closest to the Windows error `code`
// (GetLastError()), so that callers see one kind of code on every system.
// A file held open by another program is EBUSY.
int errorNumberFromWindows(unsigned long code);

}  // namespace imgfill
