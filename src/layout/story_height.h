// How much of the page a header or footer takes: an estimate from its
// markup, since only a layout knows for sure. Each paragraph is as tall as
// its lines of text at their font size (from the paragraph, its style, the
// document's defaults, else 12 pt) and its inline pictures, with its
// spacing; cells of a table row stand side by side. Lengths in twips.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include <pugixml.hpp>

namespace imgfill::docx {

class StoryHeights {
 public:
  // Reads the paragraph styles and defaults of `styles` (the w:styles
  // element of the styles part; null when the document has none).
  explicit StoryHeights(pugi::xml_node styles);

  // The estimated height of the story whose root is `root` (w:hdr, w:ftr)
  // when its lines are `widthTwips` wide. `pictures` adds, by a paragraph's
  // node hash, the total height of pictures that paragraph will hold.
  // Floating shapes and text boxes take no room. Walks the tree with a
  // loop, in linear time.
  double heightOf(pugi::xml_node root, double widthTwips,
                  const std::unordered_map<std::size_t, double>& pictures) const;

 private:
  struct Style {
    std::optional<double> fontSize;  // twips
    std::optional<double> before, after, line;
    std::string lineRule;
    std::string basedOn;
  };
  struct Resolved {
    double fontSize, before, after, line;
    std::string lineRule;
  };
  Resolved resolve(pugi::xml_node paragraph) const;
  double paragraphHeight(pugi::xml_node paragraph, double widthTwips,
                         const std::unordered_map<std::size_t, double>& pictures) const;

  Style defaults_;
  std::string defaultStyle_;
  std::map<std::string, Style> styles_;
};

// The language the document's defaults state for its text (w:lang of the
// default run properties, else of the default paragraph style: w:val,
// else w:eastAsia), such as "en-US"; empty when none.
std::string documentLanguage(pugi::xml_node styles);

}  // namespace imgfill::docx
