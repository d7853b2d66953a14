// How the rewriting cuts a paragraph around its placeholders: one way for
// each scan reach. Used by applyReplacements (rewriting.h) only.
//
// A cutter serves one record, match by match in order: begin (which may
// fail, having undone what it must), picturePlace for the picture's run,
// replace; abandon when the rewriting stops after begin, end after the
// last match. The rewriting has checked that the matches are in order and
// not empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"
#include "package/document.h"
#include "placeholders/scanner.h"

namespace imgfill {

// BodyRuns: every run that holds placeholders is rebuilt whole, in its
// place: text runs (makeTextChild) for the text around them, the pictures,
// and text runs for the placeholders kept; then the run itself goes.
class RunRebuilder {
 public:
  explicit RunRebuilder(const ParagraphText& record) : record_(record) {}

  Status begin(const placeholderMatch& match);
  docx::PicturePlace picturePlace() const { return {record_.paragraph, run_}; }
  // `picture` has been put at picturePlace(); null when there is none.
  void replace(const placeholderMatch& match, pugi::xml_node picture, bool keepText);
  // Takes out what was put in for the run being rebuilt; it stays as it was.
  void abandon();
  void end() { finishRun(); }

 private:
  void finishRun();

  const ParagraphText& record_;
  pugi::xml_node run_;      // the run being rebuilt; null between runs
  std::int64_t runStart_ = 0;  // where its text begins in the paragraph's text
  std::string runText_;
  std::size_t cursor_ = 0;  // into runText_: what is rebuilt already
  std::size_t piece_ = 0;   // where the search for the next match's piece starts
  std::vector<pugi::xml_node> added_;  // what was put in for run_
};

// Everywhere: the picture goes right after the run where the placeholder
// begins; the placeholder's text is cut out of the runs it spans (see
// applyReplacements).
class TextSplitter {
 public:
  explicit TextSplitter(const ParagraphText& record);

  Status begin(const placeholderMatch& match);
  docx::PicturePlace picturePlace() const;
  void replace(const placeholderMatch& match, pugi::xml_node picture, bool keepText);
  void abandon() {}
  // Dissolves the hyperlinks that the rewriting left without text.
  void end();

 private:
  const ParagraphText& record_;
  std::vector<TextPiece> pieces_;  // the record's, as the cuts change them
  std::vector<bool> touched_;      // by hyperlink: the rewriting went into it
  std::size_t from_ = 0;
  std::size_t first_ = 0;  // the pieces where the current placeholder begins and ends
  std::size_t last_ = 0;
};

}  // namespace imgfill
