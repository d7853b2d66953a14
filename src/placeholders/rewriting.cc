#include "placeholders/rewriting.h"

#include <string>

#include "package/document.h"
#include "package/namespaces.h"
#include "package/xml_names.h"
#include "package/xml_tree.h"
#include "text/unicode.h"

namespace imgfill {

pugi::xml_node makeTextChild(pugi::xml_node templateRun, std::string_view text) {
  // The template may use any prefix for the main namespace; the new run uses
  // the one the saved part always declares.
  const std::string prefix = docx::prefixOf(templateRun.name());
  pugi::xml_node run = templateRun.parent().insert_child_before("w:r", templateRun);
  // The copied properties may use prefixes the template declares itself;
  // and w must mean the main namespace here, whatever surrounds the run.
  for (pugi::xml_attribute attr : templateRun.attributes()) {
    const std::string_view name = attr.name();
    if (name == "xmlns" || name.starts_with("xmlns:")) run.append_attribute(attr.name()).set_value(attr.value());
  }
  docx::bindPrefix(run, "w", docx::kWordNs);
  for (const char* name : {"rsidRPr", "rsidR", "rsidDel"}) {
    if (pugi::xml_attribute attr = templateRun.attribute((prefix + name).c_str())) {
      run.append_attribute((std::string("w:") + name).c_str()).set_value(attr.value());
    }
  }
  if (pugi::xml_node properties = templateRun.child((prefix + "rPr").c_str())) run.append_copy(properties);
  pugi::xml_node t = run.append_child("w:t");
  if (hasEdgeUnicodeSpace(text)) t.append_attribute("xml:space").set_value("preserve");
  t.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
  return run;
}

Result<pugi::xml_node> placeLinkPicture(docx::Document& document, const RewriteOptions& options,
                                        pugi::xml_node para, const docx::PicturePlace& place,
                                        const LinkPicture& linked) {
  const Result<Picture>& picture = *linked.picture;
  if (!picture) return fail(picture.error());
  const PictureSizing sizing{options.limits, options.fitInto, options.fitWidthFraction};
  return createImageChild(document, sizing, para, place, *picture);
}

Result<std::vector<pugi::xml_node>> buildRunReplacements(
    docx::Document& document, const RewriteOptions& options, pugi::xml_node para,
    pugi::xml_node originalRun, const runPlaceholder& rp, const LinkPictures& pictures,
    std::vector<PictureNotPlaced>& notPlaced) {
  std::vector<pugi::xml_node> result;
  result.reserve(2 * rp.matches.size());
  const std::string_view original = rp.original;
  const auto appendText = [&](std::string_view text) {
    result.push_back(makeTextChild(originalRun, text));
  };

  const auto undo = [&] {
    for (pugi::xml_node added : result) docx::removeNode(added);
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

    const LinkPicture* linked = linkPicture(pictures, match.link);
    if (linked == nullptr) {
      undo();
      return fail("unexpected missing image for " + match.url);
    }
    if (linked->picture != nullptr) {
      Result<pugi::xml_node> picture =
          placeLinkPicture(document, options, para, docx::PicturePlace(para, originalRun), *linked);
      if (picture) {
        result.push_back(*picture);
      } else {
        notPlaced.push_back({match.url, picture.error()});
        if (options.keepPlaceholder) appendText(placeholder);
      }
    } else if (options.keepPlaceholder) {
      appendText(placeholder);
    }
    cursor = end;
  }
  if (cursor < original.size()) appendText(original.substr(cursor));
  return result;
}

Status applyReplacements(docx::Document& document, const RewriteOptions& options,
                         const paragraphPlaceholders& paraInfo, const LinkPictures& pictures,
                         std::vector<PictureNotPlaced>& notPlaced) {
  pugi::xml_node para = paraInfo.paragraph;
  for (const runPlaceholder& rp : paraInfo.runs) {
    // The scan hands over the run itself; one that left the paragraph
    // (rewritten already) must not be rewritten again.
    if (rp.run.parent() != para) return fail("run outside its paragraph for " + rp.matches.front().url);
    Result<std::vector<pugi::xml_node>> built =
        buildRunReplacements(document, options, para, rp.run, rp, pictures, notPlaced);
    IMGFILL_RETURN_IF_ERROR(built);
    docx::removeNode(rp.run);
  }
  return {};
}

}  // namespace imgfill
