// Rebuilds the runs that hold placeholders: text pieces become new text runs
// formatted like the original run, placeholders become pictures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"
#include "base/maps.h"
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
  bool convertPictures = false;  // place WebP, BMP and TIFF as PNG, turn JPEGs upright
  ConvertedPictures* converted = nullptr;  // the document's, shared by its pictures (see PictureSizing)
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
// placeholder. Every other child keeps its identity and position. `images`
// maps links to local image files, `failures` links to the error that kept
// their image away (looked up second); a link in neither map fails with
// "unexpected missing image for <link>" and the document must not be saved.
// A picture that cannot be placed counts as not placed and is appended to
// `notPlaced`, in the order met, whether or not the call fails later.
// REQUIRES: `paraInfo` comes from scanning `document`, and no paragraph of
// the scan has been rewritten twice. Not thread-safe.
Status applyReplacements(docx::Document& document, const RewriteOptions& options,
                         const paragraphPlaceholders& paraInfo, const PathMap& images,
                         const ErrorMap& failures, std::vector<PictureNotPlaced>& notPlaced);

// Puts the children that replace `originalRun` into the paragraph right
// before it, in order, and returns them (possibly none); `originalRun` itself
// stays for the caller to remove. On failure the children put in for this
// run are taken out again, and pictures already added stay in the package.
// Pictures that cannot be placed go to `notPlaced` as for applyReplacements.
Result<std::vector<pugi::xml_node>> buildRunReplacements(
    docx::Document& document, const RewriteOptions& options, pugi::xml_node para,
    pugi::xml_node originalRun, const runPlaceholder& rp, const PathMap& images,
    const ErrorMap& failures, std::vector<PictureNotPlaced>& notPlaced);

// Inserts, right before `templateRun`, a new run holding `text` in one w:t:
// the template's w:rsidRPr, w:rsidR and w:rsidDel (those it has, in this
// order), a copy of its w:rPr, and xml:space="preserve" exactly when the
// text begins or ends with Unicode white space. Returns the new run.
// REQUIRES: `text` is not empty; `templateRun` has a parent.
pugi::xml_node makeTextChild(pugi::xml_node templateRun, std::string_view text);

}  // namespace imgfill
