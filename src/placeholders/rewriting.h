// Rebuilds the runs that hold placeholders: text pieces become new text runs
// formatted like the original run, placeholders become pictures.
#pragma once

#include <pugixml.hpp>

#include "base/error.h"
#include "base/maps.h"
#include "placeholders/picture.h"
#include "placeholders/scanner.h"

namespace imgfill {

struct RewriteOptions {
  bool keepPlaceholder = false;  // keep the text of a placeholder whose picture is not placed
  PageLimits limits;
};

// Rewrites the paragraph of `paraInfo`. `images` maps links to local image
// files, `failures` links to the error that kept their image away; a link in
// neither map fails with "unexpected missing image for <link>".
Status applyReplacements(docx::Document& document, const RewriteOptions& options,
                         const paragraphPlaceholders& paraInfo, const PathMap& images,
                         const ErrorMap& failures);

}  // namespace imgfill
