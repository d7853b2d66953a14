/*
 * Works on paths as text, taking separators and volume rules from the system layer. cleanPath is
 * the base: it splits a path into elements, resolves "." and ".." and joins the rest again.
 * joinPath and relativePath pass their input through it, so their results are in cleaned form too.
 */
#include "platform/paths.h"

#include <vector>

#include "platform/paths_system.h"

namespace imgfill::paths {
namespace {

const char& kSeparator = system::kSeparator;
using system::isAnySeparator;
using system::isSeparator;
using system::volumeLength;

// "C:" at the start of the path, on every system.
std::size_t driveLength(std::string_view p) { return system::driveLength(p); }

// Runs of separators yield no empty elements: "/a//b/" gives "a" and "b". The views point into the
// text of `p`, which must outlive them.
std::vector<std::string_view> splitElements(std::string_view p) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && isSeparator(p[i])) ++i;
    const std::size_t start = i;
    while (i < p.size() && !isSeparator(p[i])) ++i;
    if (i > start) parts.push_back(p.substr(start, i - start));
  }
  return parts;
}

std::string joinElements(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += kSeparator;
    out += parts[i];
  }
  return out;
}

}  // namespace

bool isAbsolutePath(std::string_view path) {
  const std::size_t vol = volumeLength(path);
  return vol > 0 || (!path.empty() && isSeparator(path[0]));
}

bool drivePaths() { return system::kDrivePaths; }

// The volume is carried over untouched and the elements are kept as a stack: "a/./b/../c" pushes a
// and b, drops b at the "..", then pushes c, for "a/c". With a root, "/../x" becomes "/x".
std::string cleanPath(std::string_view path) {
  const std::size_t vol = volumeLength(path);
  const std::string volume(path.substr(0, vol));
  const std::string_view rest = path.substr(vol);
  const bool rooted = !rest.empty() && isSeparator(rest[0]);

  std::vector<std::string_view> kept;
  for (std::string_view part : splitElements(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." is not cancelled by the next one, so "../../x" keeps both climbs.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(part);
  }

  std::string out = volume;
  if (rooted) out += kSeparator;
  out += joinElements(kept, 0);
  // Nothing is left of inputs such as "" or "a/..", and "." stands for that folder.
  if (out == volume) out += '.';
  return out;
}

std::string joinPath(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return "";
  // Joining an empty side as it is would put a separator in front and turn the relative "b" into
  // the rooted "/b".
  if (first.empty()) return cleanPath(second);
  if (second.empty()) return cleanPath(first);
  std::string joined(first);
  joined += kSeparator;
  joined += second;
  // Cleaning comes after joining, so `second` can climb out of `first`: "a/b" and "../c" give
  // "a/c". A rooted `second` does not replace `first`: "a" and "/b" give "a/b".
  return cleanPath(joined);
}

std::string lastElement(std::string_view path, Separators separators) {
  if (path.empty()) return ".";
  const bool any = separators == Separators::anySystem;
  const auto separates = [any](char c) { return any ? isAnySeparator(c) : isSeparator(c); };
  path.remove_prefix(any ? driveLength(path) : volumeLength(path));
  while (!path.empty() && separates(path.back())) path.remove_suffix(1);
  if (path.empty()) return std::string(1, any ? '/' : kSeparator);
  std::size_t start = path.size();
  while (start > 0 && !separates(path[start - 1])) --start;
  return std::string(path.substr(start));
}

// Scans from the end and stops at the first dot or separator: "a.tar.gz" gives ".gz", "a.b/c"
// gives nothing, and ".png" is all extension. The result is a view into `path`.
std::string_view pathExtension(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (isAnySeparator(c)) break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

std::optional<std::string> relativePath(std::string_view base, std::string_view target) {
  const std::string cleanBase = cleanPath(base);
  const std::string cleanTarget = cleanPath(target);
  if (isAbsolutePath(cleanBase) != isAbsolutePath(cleanTarget)) return std::nullopt;
  if (volumeLength(cleanBase) != volumeLength(cleanTarget) ||
      cleanBase.substr(0, volumeLength(cleanBase)) != cleanTarget.substr(0, volumeLength(cleanTarget))) {
    return std::nullopt;
  }
  if (cleanBase == cleanTarget) return std::string(".");

  // These views point into cleanBase and cleanTarget, which therefore have to stay unchanged until
  // the result is built.
  const auto from = splitElements(std::string_view(cleanBase).substr(volumeLength(cleanBase)));
  const auto to = splitElements(std::string_view(cleanTarget).substr(volumeLength(cleanTarget)));
  auto elementsOf = [](const std::vector<std::string_view>& parts) {
    // "." cleans to one element "."; it stands for no element at all.
    return (parts.size() == 1 && parts[0] == ".") ? std::vector<std::string_view>{} : parts;
  };
  const auto b = elementsOf(from);
  const auto t = elementsOf(to);

  // The shared leading elements are skipped, each remaining base element costs one "..", and the
  // rest of the target follows. From "a/b/c" to "a/d" one element is shared, two climbs are
  // needed, and the result is "../../d".
  std::size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) ++common;
  // Climbing out of a ".." of the base would need to know what lies above it.
  for (std::size_t i = common; i < b.size(); ++i) {
    if (b[i] == "..") return std::nullopt;
  }
  std::string out;
  for (std::size_t i = common; i < b.size(); ++i) {
    if (!out.empty()) out += kSeparator;
    out += "..";
  }
  const std::string tail = joinElements(t, common);
  if (!tail.empty()) {
    if (!out.empty()) out += kSeparator;
    out += tail;
  }
  return out.empty() ? std::string(".") : out;
}

}  // namespace imgfill::paths
