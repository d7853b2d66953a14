#include "platform/file_identity.h"

#include <system_error>

namespace imgfill {

std::filesystem::path linkTarget(std::filesystem::path path) {
  // As many hops as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
  }
  return path;
}

namespace {

// The absolute path with every link of its existing part followed.
bool resolved(const std::filesystem::path& path, std::filesystem::path* out) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(linkTarget(path), ec);
  if (ec) return false;
  *out = std::filesystem::weakly_canonical(absolute, ec);
  return !ec;
}

}  // namespace

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  std::filesystem::path ra, rb;
  return resolved(a, &ra) && resolved(b, &rb) && ra == rb;
}

}  // namespace imgfill
