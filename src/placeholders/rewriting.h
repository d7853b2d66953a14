// Rebuilds the runs that hold placeholders: text pieces become new text runs
// formatted like the original run, placeholders become pictures.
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

// Rewrites the paragraph of `paraInfo`: each run that the scan recorded is
// replaced, in its place, by text runs for the text around its placeholders
// and by a picture, a text run repeating the placeholder, or nothing for each
// placeholder. Every other child keeps its identity and position. Each
// placeholder's picture is looked up in `pictures` by its link's index; a
// link without an entry fails with "unexpected missing image for <link>"
// and the document must not be saved. A link whose picture was not
// obtained gets no picture, and no line. A picture that cannot be made or
// placed counts as not placed and is appended to
// `notPlaced`, in the order met, whether or not the call fails later.
// REQUIRES: `paraInfo` comes from scanning `document`, and no paragraph of
// the scan has been rewritten twice. Not thread-safe.
Status applyReplacements(docx::Document& document, const RewriteOptions& options,
                         const paragraphPlaceholders& paraInfo, const LinkPictures& pictures,
                         std::vector<PictureNotPlaced>& notPlaced);

// Puts the children that replace `originalRun` into the paragraph right
// before it, in order, and returns them (possibly none); `originalRun` itself
// stays for the caller to remove. On failure the children put in for this
// run are taken out again, and pictures already added stay in the package.
// Pictures that cannot be placed go to `notPlaced` as for applyReplacements.
Result<std::vector<pugi::xml_node>> buildRunReplacements(
    docx::Document& document, const RewriteOptions& options, pugi::xml_node para,
    pugi::xml_node originalRun, const runPlaceholder& rp, const LinkPictures& pictures,
    std::vector<PictureNotPlaced>& notPlaced);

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
