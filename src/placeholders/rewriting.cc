#include "placeholders/rewriting.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/console.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

bool isRun(pugi::xml_node node) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), "w:r") == 0;
}

void reportPictureFailure(const std::string& link, const Error& error) {
  writeStderr("图片写入失败：" + link + " (" + error.message() + ")\n");
}

}  // namespace

pugi::xml_node makeTextChild(pugi::xml_node templateRun, std::string_view text) {
  pugi::xml_node run = templateRun.parent().insert_child_before("w:r", templateRun);
  for (const char* name : {"w:rsidRPr", "w:rsidR", "w:rsidDel"}) {
    if (pugi::xml_attribute attr = templateRun.attribute(name)) {
      run.append_attribute(name).set_value(attr.value());
    }
  }
  if (pugi::xml_node properties = templateRun.child("w:rPr")) run.append_copy(properties);
  pugi::xml_node t = run.append_child("w:t");
  if (hasEdgeUnicodeSpace(text)) t.append_attribute("xml:space").set_value("preserve");
  t.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
  return run;
}

Result<std::vector<pugi::xml_node>> buildRunReplacements(
    docx::Document& document, const RewriteOptions& options, pugi::xml_node para,
    pugi::xml_node originalRun, const runPlaceholder& rp, const PathMap& images,
    const ErrorMap& failures) {
  std::vector<pugi::xml_node> result;
  result.reserve(2 * rp.matches.size());
  const std::string_view original = rp.original;
  const auto appendText = [&](std::string_view text) {
    result.push_back(makeTextChild(originalRun, text));
  };

  const auto undo = [&] {
    for (pugi::xml_node added : result) para.remove_child(added);
  };
  std::size_t cursor = 0;
  for (const placeholderMatch& match : rp.matches) {
    // The scanner's records always pass; a record made any other way must
    // not make the cutting below read outside the text.
    if (match.start < static_cast<std::int64_t>(cursor) || match.end <= match.start ||
        match.end > static_cast<std::int64_t>(original.size())) {
      undo();
      return fail("placeholder offsets outside the run text for " + match.url);
    }
    const auto start = static_cast<std::size_t>(match.start);
    const auto end = static_cast<std::size_t>(match.end);
    if (cursor < start) appendText(original.substr(cursor, start - cursor));
    const std::string_view placeholder = original.substr(start, end - start);

    if (auto image = images.find(match.url); image != images.end()) {
      const PictureSizing sizing{options.limits, options.fitInto, options.fitWidthFraction};
      Result<pugi::xml_node> picture = createImageChild(document, sizing, para, image->second);
      if (picture) {
        // The document appends pictures at the end of the paragraph; the
        // picture belongs where its placeholder stood.
        result.push_back(para.insert_move_before(*picture, originalRun));
      } else {
        reportPictureFailure(match.url, picture.error());
        if (options.keepPlaceholder) appendText(placeholder);
      }
    } else if (failures.count(match.url) != 0) {
      if (options.keepPlaceholder) appendText(placeholder);
    } else {
      undo();
      return fail("unexpected missing image for " + match.url);
    }
    cursor = end;
  }
  if (cursor < original.size()) appendText(original.substr(cursor));
  return result;
}

Status applyReplacements(docx::Document& document, const RewriteOptions& options,
                         const paragraphPlaceholders& paraInfo, const PathMap& images,
                         const ErrorMap& failures) {
  pugi::xml_node para = paraInfo.paragraph;
  std::unordered_map<std::int64_t, const runPlaceholder*> replacements;
  replacements.reserve(paraInfo.runs.size());
  for (const runPlaceholder& rp : paraInfo.runs) replacements.emplace(rp.runIndex, &rp);

  // The children as the scan counted them, taken before anything is added
  // so that new runs and pictures do not shift the indices.
  std::vector<pugi::xml_node> originalChildren;
  for (pugi::xml_node child : para.children()) {
    if (child.type() == pugi::node_element) originalChildren.push_back(child);
  }

  for (std::size_t idx = 0; idx < originalChildren.size(); ++idx) {
    const auto found = replacements.find(static_cast<std::int64_t>(idx));
    const pugi::xml_node child = originalChildren[idx];
    if (found == replacements.end() || !isRun(child)) continue;
    Result<std::vector<pugi::xml_node>> built =
        buildRunReplacements(document, options, para, child, *found->second, images, failures);
    if (!built) return fail(built.error());
    para.remove_child(child);
  }
  return {};
}

}  // namespace imgfill
