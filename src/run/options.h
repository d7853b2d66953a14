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
};

inline constexpr std::int64_t defaultWorkers = 4;
inline constexpr std::int64_t DefaultRetryCount = 3;

// The options brought into range; no side effects.
Options normalizeOptions(Options opts);

}  // namespace imgfill
