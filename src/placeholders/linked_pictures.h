// Finds the pictures a document links to instead of holding: DrawingML
// pictures whose blip names an external relationship (r:link, with or
// without an r:embed beside it), VML pictures whose image data names one
// (r:id, r:href) or only an address (o:href), and INCLUDEPICTURE fields
// whose result shows no picture.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"

namespace imgfill {

namespace docx {
class Document;
}  // namespace docx

enum class LinkedForm {
  DrawingLink,      // a:blip with r:link naming an external relationship
  VmlRelationship,  // v:imagedata with r:href, else r:id, naming an external relationship
  VmlAddress,       // v:imagedata with no r:id, only the address in o:href
  IncludePicture,   // an INCLUDEPICTURE field whose result shows no picture
};

// One picture to be fetched and embedded.
struct LinkedPicture {
  LinkedForm form;
  // a:blip or v:imagedata; for a field, w:fldSimple or the run that begins
  // it (non-owning).
  pugi::xml_node element;
  // The attribute that names the link: r:link, r:href, r:id or o:href; null
  // for a field.
  pugi::xml_attribute reference;
  // For a picture that stands in an INCLUDEPICTURE field's result, or a
  // field: w:fldSimple, or the field's w:instrText elements in order. What
  // the field says about storing its picture (\d) is changed there.
  std::vector<pugi::xml_node> instructions;
  // Only for a complex field: the runs of its separator (null when it has
  // none) and of its end, siblings of `element`.
  pugi::xml_node separateRun;
  pugi::xml_node endRun;
  // The external relationship the picture names; empty for o:href and
  // fields.
  std::string relationshipId;
  // The link as the document writes it: the relationship's target, the
  // o:href value or the field's file name (its escapes undone).
  std::string link;
  std::size_t linkIndex = 0;  // of `link` in the scan's urls
};

struct LinkedPictureScan {
  std::vector<LinkedPicture> pictures;  // part by part, as the parts' walks meet them
  std::vector<std::string> urls;        // distinct links, in order of first appearance
};

// Walks every part a reader sees (document.stories(): the body, headers,
// footers, footnotes and endnotes, with their text boxes) and returns what
// links to a picture. Complex fields are taken only where their begin,
// separator and end runs are siblings; fields whose file name is computed
// by a nested field are passed over. Fails as stories() does, and when a
// part's relationships do not parse. Reads only. The walk keeps its own
// stack: any depth is fine. The records point into the trees and are valid
// until those change.
Result<LinkedPictureScan> findLinkedPictures(docx::Document& document);

// The file name of an INCLUDEPICTURE field's instruction (" INCLUDEPICTURE
// \"http://a.example.com/x.png\" \\d "), its escapes undone; empty when
// the instruction is another field's or names no file.
std::string includePictureTarget(std::string_view instruction);

// Whether a linked picture's link that names no file of the pictures
// folder may be downloaded: http and https addresses may. Anything else
// fails with the reason: local files ("file:" links, paths) are read only
// from the pictures folder, and other schemes are not fetched.
Status checkLinkedAddress(std::string_view link);

}  // namespace imgfill
