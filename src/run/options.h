// The run options and their normalisation.
#pragma once

#include <cstdint>
#include <string>

namespace imgfill {

struct Options {
  std::string InputPath;      // empty selects working-directory mode
  std::string OutputPath;     // single-document mode only; derived when empty
  std::string DocsDir;        // outputs and image caches; "docs" when empty
  std::int64_t Threads = 0;   // download workers
  double MaxPageFraction = 0.75;  // largest picture width / A4 short side
  std::int64_t RetryCount = 3;    // download attempts per image
  bool KeepPlaceholder = false;   // keep the placeholder text of a failed image
  // Size each picture by its own resolution and fit it into the text area
  // where it stands, instead of the fixed A4 limits.
  bool Fit = false;
  // Whether MaxPageFraction was given on the command line: with Fit, it
  // then caps the share of the text width that a picture may take.
  bool MaxPageFractionGiven = false;
  bool DeepScan = false;          // find placeholders wherever a reader sees text
  bool Convert = false;           // convert pictures a document cannot show as they are
  bool EmbedLinked = false;       // fetch and embed the pictures the document only links to
  // The pictures folder: when not empty, links that are relative paths or
  // file URLs (and on Windows drive paths) name files inside it instead of
  // addresses to download (links/local_link.h).
  std::string PicturesDir;
};

inline constexpr std::int64_t defaultWorkers = 4;
inline constexpr std::int64_t DefaultRetryCount = 3;
// The most download workers a run starts, whatever -threads says.
inline constexpr std::int64_t kMaxWorkers = 256;

// The options brought into range; no side effects. DocsDir "docs" when
// empty; Threads the usable processor count (at least defaultWorkers) when
// below 1, and at most kMaxWorkers; MaxPageFraction 0.75 when not above 0 or
// NaN, 1 when above 1; RetryCount DefaultRetryCount when below 1.
Options normalizeOptions(Options opts);

}  // namespace imgfill
