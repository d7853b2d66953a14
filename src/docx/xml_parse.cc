/*
 * Turns the bytes of one part into a pugixml tree, or into an error that names the part.
 */
#include "docx/xml_parse.h"

#include "docx/xml_memory.h"

namespace imgfill::docx {

Result<std::unique_ptr<pugi::xml_document>> parsePart(const std::string& name,
                                                      std::string_view bytes) {
  // Comes before the load so that this tree's memory already goes through the installed functions.
  useHeapAwareXmlMemory();
  auto document = std::make_unique<pugi::xml_document>();
  // load_buffer works on its own copy, so the tree does not depend on `bytes` afterwards.
  pugi::xml_parse_result result =
      document->load_buffer(bytes.data(), bytes.size(), kPartParseOptions, pugi::encoding_auto);
  if (!result) {
    return fail("parse " + name + ": " + result.description() + " at offset " +
                std::to_string(result.offset));
  }
  if (!document->document_element()) return fail("parse " + name + ": no root element");
  return document;
}

}  // namespace imgfill::docx
