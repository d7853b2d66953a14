// The processing of one run: options, document selection and the pipeline
// that carries one document from input to output.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "run/options.h"

namespace imgfill {

class Processor {
 public:
  // Normalises the options, creates the docs folder ("create docs
  // directory: %w") and works out the picture size limits.
  static Result<Processor> New(Options opts);

  // Selects the documents and runs processSingle on each in turn; returns
  // the first error unchanged.
  Status Process() const;

  // The document pipeline: open, scan, download, rewrite, save, verify,
  // report.
  Status processSingle(const std::string& inputPath, const std::string& outputPath) const;

  const Options& opts() const { return opts_; }
  double maxImageWidth() const { return maxImageWidth_; }
  double maxImageHeight() const { return maxImageHeight_; }

 private:
  Processor(Options opts, double maxImageWidth, double maxImageHeight)
      : opts_(std::move(opts)), maxImageWidth_(maxImageWidth), maxImageHeight_(maxImageHeight) {}

  Options opts_;
  double maxImageWidth_;   // millimetres
  double maxImageHeight_;  // millimetres
};

// New, then Process.
Status Run(Options opts);

}  // namespace imgfill
