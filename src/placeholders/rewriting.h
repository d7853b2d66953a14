// Puts pictures in place of the placeholders that a scan recorded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/picture.h"
#include "placeholders/scanner.h"

namespace imgfill {

struct RewriteOptions {
  bool keepPlaceholder = false;  // keep the text of a placeholder whose picture is not placed
  PageLimits limits;
  // -fit: the text areas of the document, and the share of a text area's
  // width that a picture may take (see PictureSizing). Unset: the limits.
  const docx::TextAreas* fitInto = nullptr;
  double fitWidthFraction = 1;
};

// A placeholder whose picture could not be made: its link as written and
// why. The rewriting hands these back; the run reports them.
struct PictureNotPlaced {
  std::string link;
  Error error;
};

// Rewrites the paragraph of `record`, placeholder by placeholder in order:
// each becomes its picture or, where its picture is not placed, disappears
// (or stays, with `keepPlaceholder`). How the text around a placeholder is
// cut follows the reach of the scan that made the record:
// - BodyRuns: each run that holds placeholders is replaced, in its place,
//   by text runs made by makeTextChild (the run as their template) for the
//   text before, between and after its placeholders, and by a picture, a
//   text run repeating the placeholder, or nothing for each placeholder;
//   the rest of the run (tabs, breaks, drawings) goes with it. Every other
//   child of the paragraph keeps its identity and position.
// - Everywhere: the picture takes the placeholder's place inside the
//   wrapper (hyperlink, inserted text, content control...) of the run where
//   the placeholder begins. Text before and after the placeholder stays in
//   its own runs with their formatting; a run split by a picture continues
//   after it as a copy of its properties and attributes holding the rest of
//   its children; a run left without content and a hyperlink left without
//   text disappear (what such a hyperlink still holds, such as the picture,
//   stays in its place). A placeholder kept with `keepPlaceholder` stays
//   untouched.
// Each placeholder's picture is looked up in `pictures` by its link's
// index; a link without an entry fails with "unexpected missing image for
// <link>" and the document must not be saved. A link whose picture was not
// obtained gets no picture, and no line. A picture that cannot be made or
// placed counts as not placed and is appended to `notPlaced`, in the order
// met, whether or not the call fails later.
// REQUIRES: `record` comes from scanning `document`, and no record of the
// scan has been rewritten twice. Not thread-safe.
Status applyReplacements(docx::Document& document, const RewriteOptions& options, const ParagraphText& record,
                         const LinkPictures& pictures, std::vector<PictureNotPlaced>& notPlaced);

// The picture of `linked` made for `para` at `place`, or why there is none:
// the picture step's failure, or createImageChild's.
// REQUIRES: `linked.picture` is set.
Result<pugi::xml_node> placeLinkPicture(docx::Document& document, const RewriteOptions& options,
                                        pugi::xml_node para, const docx::PicturePlace& place,
                                        const LinkPicture& linked);

// Inserts, right before `templateRun`, a new run holding `text` in one w:t:
// the template's w:rsidRPr, w:rsidR and w:rsidDel (those it has, in this
// order), a copy of its w:rPr, and xml:space="preserve" exactly when the
// text begins or ends with Unicode white space. Returns the new run.
// REQUIRES: `text` is not empty; `templateRun` has a parent.
pugi::xml_node makeTextChild(pugi::xml_node templateRun, std::string_view text);

}  // namespace imgfill
