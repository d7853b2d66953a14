// The namespace declarations and the ignorable list on the root element of
// the main document part.
#pragma once

#include <pugixml.hpp>

namespace imgfill::docx {

// Makes `root` carry every declaration of kRootDeclarations and an
// mc:Ignorable that names w14, wp14 and w15, while keeping what the input
// had: its own declarations stay (a prefix it declares keeps its namespace,
// since its markup depends on it), and its ignorable list stays, merged
// into one mc:Ignorable even where the input used another prefix for the
// compatibility namespace. Prefixes the list names but the root does not
// declare are dropped from the list: a reader would refuse them.
// Idempotent.
void mergeRootNamespaces(pugi::xml_node root);

}  // namespace imgfill::docx
