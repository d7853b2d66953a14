// A fixture document opened for rewriting, and its saved main part for
// assertions: what the rewriting tests share.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "package/document.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/picture.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"
#include "support/docx/fixture.h"
#include "placeholders/link_pictures.h"

namespace imgfill::placeholderstest {

class OpenedDocument {
 public:
  explicit OpenedDocument(const docxtest::DocxBuilder& builder) {
    Result<std::unique_ptr<docx::Document>> opened = docx::Document::openBytes(builder.bytes());
    if (!opened) {
      ADD_FAILURE() << "open fixture: " << opened.error().message();
      return;
    }
    document_ = std::move(*opened);
  }

  docx::Document& document() { return *document_; }
  bool ok() const { return document_ != nullptr; }

  // Every paragraph of the scan with `reach` rewritten in order; the first
  // error, if any. The pictures that could not be placed are kept for
  // notPlaced().
  Status rewriteAll(const RewriteOptions& options, const LinkFiles& images, const LinkFailures& failures,
                    const PictureOptions& pictureOptions = {}, ScanReach reach = ScanReach::BodyRuns) {
    IMGFILL_ASSIGN_OR_RETURN(const PlaceholderScan scan, collectPlaceholders(*document_, reach));
    const LinkPictures pictures = picturesFor(scan.urls, images, failures, pictureOptions);
    for (const ParagraphText& para : scan.paragraphs) {
      Status status = applyReplacements(*document_, options, para, pictures, notPlaced_);
      if (!status) return status;
    }
    return {};
  }

  // What the rewriting handed back so far, one "<link> (<error>)" a picture.
  std::vector<std::string> notPlaced() const {
    std::vector<std::string> lines;
    for (const PictureNotPlaced& picture : notPlaced_) {
      lines.push_back(picture.link + " (" + picture.error.message() + ")");
    }
    return lines;
  }

  // Every run of the main part whose whole text is a placeholder, at any
  // depth (table cells too, which the scan of body paragraphs passes over),
  // replaced by the picture createImageChild makes for its paragraph with
  // `sizing`. Fails the test for a link missing from `images` or a picture
  // that cannot be made.
  void placePicturesEverywhere(const PictureSizing& sizing, const LinkFiles& images) {
    std::vector<pugi::xml_node> markers;
    for (pugi::xpath_node node : document_->documentElement().select_nodes("//w:r")) {
      const std::string text = extractRunText(node.node());
      if (text.rfind("[图:", 0) == 0 && text.back() == ']') markers.push_back(node.node());
    }
    for (pugi::xml_node marker : markers) {
      const std::string link = extractRunText(marker).substr(std::string("[图:").size());
      const auto image = images.find(link.substr(0, link.size() - 1));
      if (image == images.end()) {
        ADD_FAILURE() << "no image for " << link;
        continue;
      }
      pugi::xml_node para = marker.parent();
      Result<Picture> made = makePicture(PictureSource::file(image->second), {});
      if (!made) {
        ADD_FAILURE() << made.error().message();
        continue;
      }
      Result<pugi::xml_node> picture = createImageChild(*document_, sizing, para, docx::PicturePlace(para), *made);
      if (!picture) {
        ADD_FAILURE() << picture.error().message();
        continue;
      }
      para.insert_move_before(*picture, marker);
      para.remove_child(marker);
    }
  }

  // Saves to `path`, checks that the result opens, and returns its main
  // part parsed (null on failure, with the test failed).
  std::unique_ptr<pugi::xml_document> saveAndParse(const std::filesystem::path& path) {
    Status saved = document_->save(path);
    if (!saved) {
      ADD_FAILURE() << "save: " << saved.error().message();
      return nullptr;
    }
    Status verified = docx::verifyDocument(path);
    EXPECT_TRUE(verified) << verified.error().message();
    return docxtest::parseEntry(path, "word/document.xml");
  }

 private:
  std::unique_ptr<docx::Document> document_;
  std::vector<PictureNotPlaced> notPlaced_;
};

// The element children of a node, in order.
inline std::vector<pugi::xml_node> elementChildren(pugi::xml_node node) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) out.push_back(child);
  }
  return out;
}

// The text of a run as one string, or "<picture>" for a run holding a
// drawing, or "<name>" for any other element: a paragraph at a glance.
inline std::string describe(pugi::xml_node child) {
  if (std::string(child.name()) != "w:r") return std::string("<") + child.name() + ">";
  if (child.child("w:drawing")) return "<picture>";
  return extractRunText(child);
}

inline std::vector<std::string> describeChildren(pugi::xml_node paragraph) {
  std::vector<std::string> out;
  for (pugi::xml_node child : elementChildren(paragraph)) out.push_back(describe(child));
  return out;
}

// An element serialised without indentation, for comparing whole subtrees.
inline std::string outerXml(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace imgfill::placeholderstest
