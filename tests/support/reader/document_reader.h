// A real word processor and PDF tools as readers of the documents we write:
// LibreOffice converts a .docx to PDF (with a private user profile, so that
// tests neither see nor touch the user's own), and poppler's tools list the
// PDF's images, extract its text and render its first page.
//
// Every helper runs its program directly (no shell) and records a test
// failure, with the program's output, when the program fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/process/run_process.h"

namespace imgfill::readertest {

// The program `name` as found on PATH, empty when missing.
std::filesystem::path onPath(const std::string& name);

// The first of `tools` that is not on PATH; empty when all of them are.
std::string firstMissing(std::initializer_list<const char*> tools);

// True when running in CI (CI=true), where the scripts install every reader.
bool inCI();

// Skips the current test when one of the named programs is missing; in CI a
// missing program fails the test instead, so that a green CI run always
// means the real readers ran. Use in a test body or in SetUp().
#define IMGFILL_REQUIRE_TOOLS(...)                                                    \
  do {                                                                                \
    const std::string missingTool = ::imgfill::readertest::firstMissing({__VA_ARGS__}); \
    if (!missingTool.empty()) {                                                       \
      if (::imgfill::readertest::inCI()) FAIL() << missingTool << " not installed";   \
      GTEST_SKIP() << missingTool << " not installed";                                \
    }                                                                                 \
  } while (0)

// Runs the program `name` (found on PATH) with `args` in `workingDir`;
// fails the current test if it times out or exits with a status other
// than 0.
proctest::ChildResult runTool(const std::string& name, std::vector<std::string> args,
                              const std::filesystem::path& workingDir,
                              std::chrono::seconds limit = std::chrono::seconds(60));

// Converts `docx` to PDF in `outDir` (created when missing); LibreOffice
// keeps its user profile in `profileDir`. The PDF's path, or an empty path
// when the conversion failed (the current test has then failed).
std::filesystem::path convertToPdf(const std::filesystem::path& docx, const std::filesystem::path& outDir,
                                   const std::filesystem::path& profileDir);

// One row of `pdfimages -list`.
struct ListedImage {
  int page = 0;
  std::string type;  // "image", "smask", ...
  std::int64_t width = 0, height = 0;
  int xPpi = 0, yPpi = 0;
};

// The rows of a `pdfimages -list` listing; the header lines are left out.
std::vector<ListedImage> parseImageList(const std::string& listing);

struct PdfImages {
  std::string listing;  // as the tool printed it, for failure messages
  std::vector<ListedImage> images;
};

// The images of `pdf`, in page order, as `pdfimages -list` shows them.
PdfImages listPdfImages(const std::filesystem::path& pdf);

// The text of `pdf` as `pdftotext -enc UTF-8` extracts it.
std::string pdfText(const std::filesystem::path& pdf);

// Renders the first page of `pdf` as a PNG next to it (for a person to look
// at); true when a PNG was made.
bool renderFirstPage(const std::filesystem::path& pdf);

}  // namespace imgfill::readertest
