#include "docx/file_io.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace imgfill::docx {

Result<std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  }
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());

  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int code = errno != 0 ? errno : static_cast<int>(std::errc::io_error);
    return fail(std::generic_category().message(code));
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    return fail("short read: the file changed while it was read");
  }
  // A file that grew meanwhile: take it all, as the caller asked for it whole.
  char more[65536];
  while (in.read(more, sizeof more) || in.gcount() > 0) {
    bytes.append(more, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return fail(std::make_error_code(std::errc::io_error).message());
  return bytes;
}

std::string utf8Path(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace imgfill::docx
