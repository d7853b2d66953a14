#include "package/xml_parse.h"

#include "package/xml_memory.h"

namespace imgfill::docx {

namespace {

Error overBudget(const std::string& name, const XmlBudget& budget) {
  return Error("parse " + name + ": the document's parsed XML would take more than " +
               std::to_string(budget.limit >> 20) + " MiB");
}

}  // namespace

Result<std::unique_ptr<pugi::xml_document>> parsePart(const std::string& name, std::string_view bytes,
                                                      XmlBudget& budget) {
  const std::uint64_t left = budget.used < budget.limit ? budget.limit - budget.used : 0;
  // The library keeps a copy of the text: a part larger than what is left
  // cannot fit, and is refused before anything is copied.
  if (bytes.size() > left) return fail(overBudget(name, budget));
  auto document = std::make_unique<pugi::xml_document>();
  XmlAllocations taken{left};
  pugi::xml_parse_result result;
  {
    CountXmlAllocations counting(taken);
    result = document->load_buffer(bytes.data(), bytes.size(), kPartParseOptions, pugi::encoding_auto);
  }
  if (taken.refused) return fail(overBudget(name, budget));
  if (!result) {
    return fail("parse " + name + ": " + result.description() + " at offset " +
                std::to_string(result.offset));
  }
  if (!document->document_element()) return fail("parse " + name + ": no root element");
  budget.used += taken.allocated;
  return document;
}

}  // namespace imgfill::docx
