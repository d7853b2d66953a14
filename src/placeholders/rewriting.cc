#include "placeholders/rewriting.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/document.h"
#include "package/namespaces.h"
#include "package/xml_names.h"
#include "placeholders/run_cutting.h"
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

namespace {

// What `match`'s link got from the picture step, or null where its picture
// was not obtained (the run has reported why). A link without an entry
// breaks what the run guarantees: every link of the scan has one.
Result<const LinkPicture*> obtainedPicture(const placeholderMatch& match, const LinkPictures& pictures) {
  const LinkPicture* linked = linkPicture(pictures, match.link);
  if (linked == nullptr) return fail("unexpected missing image for " + match.url);
  return linked->picture == nullptr ? nullptr : linked;
}

// The rewriting, placeholder by placeholder, with `cutter` cutting the text
// around each (see run_cutting.h).
template <class Cutter>
Status rewrite(docx::Document& document, const RewriteOptions& options, const ParagraphText& record,
               const LinkPictures& pictures, std::vector<PictureNotPlaced>& notPlaced, Cutter& cutter) {
  std::int64_t cursor = 0;
  for (const placeholderMatch& match : record.matches) {
    // The scanner's records always pass; a record made any other way must
    // not make the cutting read outside the text.
    if (match.start < cursor || match.end <= match.start) {
      cutter.abandon();
      return fail("placeholder offsets outside the paragraph text for " + match.url);
    }
    cursor = match.end;
    IMGFILL_RETURN_IF_ERROR(cutter.begin(match));
    const Result<const LinkPicture*> linked = obtainedPicture(match, pictures);
    if (!linked) {
      cutter.abandon();
      return fail(linked.error());
    }
    pugi::xml_node picture;
    if (*linked != nullptr) {
      Result<pugi::xml_node> made =
          placeLinkPicture(document, options, record.paragraph, cutter.picturePlace(), **linked);
      if (made) {
        picture = *made;
      } else {
        notPlaced.push_back({match.url, made.error()});
      }
    }
    cutter.replace(match, picture, !picture && options.keepPlaceholder);
  }
  cutter.end();
  document.markChanged(record.paragraph);
  return {};
}

}  // namespace

Status applyReplacements(docx::Document& document, const RewriteOptions& options, const ParagraphText& record,
                         const LinkPictures& pictures, std::vector<PictureNotPlaced>& notPlaced) {
  if (record.reach == ScanReach::BodyRuns) {
    RunRebuilder cutter(record);
    return rewrite(document, options, record, pictures, notPlaced, cutter);
  }
  TextSplitter cutter(record);
  return rewrite(document, options, record, pictures, notPlaced, cutter);
}

}  // namespace imgfill
