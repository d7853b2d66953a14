// The whole path is worked out lexically (as Windows itself resolves ".."),
// checked to stay inside the folder, and opened in its "\\?\" form, in
// which names such as CON or NUL are plain file names rather than devices
// and trailing dots and spaces stay part of a name. A ":" past the drive
// (a file's data stream) is refused.
// Once open, the handle's final path (every link and junction resolved)
// must still lie inside the folder's own final path, and the handle must be
// a disk file that is not a folder.
#include "platform/confined_file.h"

#include <windows.h>

#include <cerrno>
#include <cwctype>
#include <string>
#include <utility>

#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "platform/windows_text.h"

namespace imgfill {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

std::string lastError() { return systemErrorText(errorNumberFromWindows(::GetLastError())); }

// `path` absolute and cleaned, with backslashes, in its "\\?\" form.
std::wstring extendedForm(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

std::wstring folded(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Whether `inner` is `outer` or lies below it, letters in any case.
bool inside(const std::wstring& outer, const std::wstring& inner) {
  std::wstring prefix = folded(outer);
  while (!prefix.empty() && prefix.back() == L'\\') prefix.pop_back();
  const std::wstring text = folded(inner);
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
         text[prefix.size()] == L'\\';
}

// Whether `one` and `other` are the same path, letters in any case and
// separators at the end aside.
bool samePath(std::wstring one, std::wstring other) {
  while (!one.empty() && one.back() == L'\\') one.pop_back();
  while (!other.empty() && other.back() == L'\\') other.pop_back();
  return folded(std::move(one)) == folded(std::move(other));
}

Result<std::wstring> finalPath(HANDLE handle) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fail(lastError());
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n + 1);
  }
}

}  // namespace

ConfinedFile::~ConfinedFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status ConfinedFile::open(const std::filesystem::path& folder, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail(systemErrorText(EINVAL));
  if (name.empty()) return fail(systemErrorText(ENOENT));
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::absolute(folder, ec).lexically_normal();
  if (ec) return fail("open the pictures folder: " + systemErrorText(ec));
  const std::filesystem::path named = pathFromUtf8(name);
  // A ".." above the folder is refused before anything is opened.
  if (named.is_relative() && !named.has_root_name() && !named.has_root_directory()) {
    int depth = 0;
    for (const std::filesystem::path& element : named) {
      const std::wstring text = element.wstring();
      if (text == L"..") {
        if (--depth < 0) return fail(std::string(kOutsideFolder));
      } else if (!text.empty() && text != L".") {
        ++depth;
      }
    }
  } else if (!named.has_root_name() || !named.has_root_directory()) {
    // "\a.png" or "C:a.png": relative to something other than the folder.
    return fail(std::string(kOutsideFolder));
  }
  const std::filesystem::path whole = (named.is_absolute() ? named : base / named).lexically_normal();
  if (!inside(extendedForm(base), extendedForm(whole))) return fail(std::string(kOutsideFolder));
  // "a.png:stream" and "a.png::$DATA" name data streams of a.png: ":" has
  // no other meaning past the drive, and is no part of a file's name.
  if (named.relative_path().wstring().find(L':') != std::wstring::npos) return fail("a data stream, not a file");

  Handle root(::CreateFileW(extendedForm(base).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (root.get() == INVALID_HANDLE_VALUE) return fail("open the pictures folder: " + lastError());
  IMGFILL_ASSIGN_OR_RETURN(const std::wstring rootPath, finalPath(root.get()));

  Handle file(::CreateFileW(extendedForm(whole).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return fail(lastError());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return fail("a device, not a regular file");
  IMGFILL_ASSIGN_OR_RETURN(const std::wstring filePath, finalPath(file.get()));
  if (samePath(rootPath, filePath)) return fail("a folder, not a file");
  if (!inside(rootPath, filePath)) return fail(std::string(kLinkOutsideFolder));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return fail(lastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail("a folder, not a file");
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  handle_ = reinterpret_cast<std::intptr_t>(file.release());
  return {};
}

Result<std::size_t> ConfinedFile::read(char* buffer, std::size_t size) {
  const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, piece, &got, nullptr)) return fail(lastError());
  return static_cast<std::size_t>(got);
}

}  // namespace imgfill
