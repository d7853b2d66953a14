/*
 * Converts between part names and relationship targets by working on the text of paths alone,
 * without looking at the package. resolveTarget and relativeTarget split paths into segments and
 * go in opposite directions: target to name and name to target. Folders carry their trailing slash
 * throughout, so a name can be appended directly.
 */
#include "package/part_names.h"

#include <vector>

namespace imgfill::docx {

namespace {

// The returned views point into `path`, whose text must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // With <= an end slash yields a last empty segment: "word/" gives "word" and "", and an empty
  // path gives one empty segment.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string folderOf(std::string_view partName) {
  std::size_t slash = partName.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(partName.substr(0, slash + 1));
}

std::string relationshipsPartOf(std::string_view partName) {
  std::string folder = folderOf(partName);
  std::string_view file = partName.substr(folder.size());
  return folder + "_rels/" + std::string(file) + ".rels";
}

std::optional<std::string> resolveTarget(std::string_view baseFolder, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = target.substr(1);
  } else {
    joined = std::string(baseFolder) + std::string(target);
  }
  std::vector<std::string_view> kept;
  for (std::string_view segment : segments(joined)) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // From "word/", "../media/a.png" drops "word" and gives "media/a.png", while "../../a.png"
      // finds nothing left to drop and names no part.
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (std::string_view segment : kept) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::string relativeTarget(std::string_view baseFolder, std::string_view partName) {
  std::vector<std::string_view> from = segments(baseFolder);
  if (!from.empty() && from.back().empty()) from.pop_back();  // trailing "/"
  std::vector<std::string_view> to = segments(partName);
  // Counts the leading folders both paths share; the loop stops before the last segment of `to`,
  // so the file name is never taken for a folder.
  std::size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < from.size(); ++i) out += "../";
  for (std::size_t i = common; i < to.size(); ++i) {
    out += to[i];
    if (i + 1 < to.size()) out += '/';
  }
  return out;
}

std::string partKey(std::string_view partName) {
  std::string key(partName);
  for (char& c : key) {
    // Changes ASCII letters only, whatever the locale; bytes of other characters stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace imgfill::docx
