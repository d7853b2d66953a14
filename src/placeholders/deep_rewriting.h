// Puts pictures in place of the placeholders that the deep scan found in
// one paragraph's text, across runs and wrappers.
#pragma once

#include <vector>

#include "base/error.h"
#include "placeholders/deep_scanner.h"
#include "placeholders/rewriting.h"

namespace imgfill {

// Rewrites the paragraph of `record` match by match, in order. The picture
// takes the placeholder's place, inside the wrapper (hyperlink, inserted
// text, content control...) of the run where the placeholder begins. Text
// before and after the placeholder stays in its own runs with their
// formatting; a run split by a picture continues after it as a copy of its
// properties and attributes holding the rest of its children; a run left
// without content and a hyperlink left without text disappear (what such a
// hyperlink still holds, such as the picture, stays in its place). A
// placeholder whose picture is not placed disappears, or stays untouched
// with `keepPlaceholder`. Lookups, pictures that cannot be placed (handed
// back in `notPlaced`) and errors as for applyReplacements.
// REQUIRES: `record` comes from scanning the document, and no record of the
// scan has been rewritten twice. Not thread-safe.
Status applyDeepReplacements(docx::Document& document, const RewriteOptions& options,
                             const ParagraphText& record, const LinkPictures& pictures,
                             std::vector<PictureNotPlaced>& notPlaced);

}  // namespace imgfill
