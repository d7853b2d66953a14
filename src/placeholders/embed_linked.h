// Makes the pictures a document links to part of the document: each gets a
// media part of its own and names it instead of its link.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/rewriting.h"

namespace imgfill {

// Walks `document` again for its linked pictures (findLinkedPictures) and
// embeds each whose link has a picture in `pictures`, by the link's index
// in `links` (the document's links, of which the linked pictures' are a
// part); `linkOf` gives, for each link of findLinkedPictures's urls in
// order, its index in `links`:
// - a blip gets r:embed naming a new media part, and loses r:link (a stored
//   copy it named is replaced);
// - VML image data gets r:id naming one, and loses r:href; o:href stays;
// - an INCLUDEPICTURE field whose result shows no picture gets, as its
//   result, an inline picture sized as a placeholder's picture would be.
// Every other picture keeps the size and place the document gives it. A
// field whose picture is now held loses its \d switch (which says the
// picture is not stored). Relationships of a part that nothing in the part
// names any more (the external ones replaced, stored copies replaced) are
// removed. The pictures of one link share a media part within a part.
// A picture that cannot be stored (no picture of a known format, a failed
// conversion: its picture step failed) is handed back in `notPlaced`, named by its link, and left as
// it was. Returns how many pictures were embedded.
// Not thread-safe: it changes the document.
Result<std::size_t> embedLinkedPictures(docx::Document& document, const RewriteOptions& options,
                                        const std::vector<std::string>& links, const LinkPictures& pictures,
                                        const std::vector<std::size_t>& linkOf,
                                        std::vector<PictureNotPlaced>& notPlaced);

}  // namespace imgfill
