/*
 * Finds external programs on PATH, runs them through runChild() and turns their output into paths,
 * text or image rows. runTool() is the common route: a missing program, a timeout or a non-zero
 * status is recorded there as a non-fatal test failure, so callers carry on with whatever result
 * came back. convertToPdf() returns the path that the PDF helpers take.
 */
#include "support/reader/document_reader.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace imgfill::readertest {

namespace fs = std::filesystem;

fs::path onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory: for ":/bin" the first candidate is ./name.
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string firstMissing(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (onPath(tool).empty()) return tool;
  }
  return {};
}

bool inCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

proctest::ChildResult runTool(const std::string& name, std::vector<std::string> args, const fs::path& workingDir,
                              std::chrono::seconds limit) {
  proctest::ChildRun run;
  run.program = onPath(name);
  run.args = std::move(args);
  run.workingDir = workingDir;
  run.limit = limit;
  if (run.program.empty()) {
    ADD_FAILURE() << name << " not installed";
    // The default result has exitStatus -1, so convertToPdf() treats a missing program as a failed
    // conversion.
    return {};
  }
  proctest::ChildResult result = proctest::runChild(run);
  EXPECT_FALSE(result.timedOut) << name;
  EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err << result.out;
  return result;
}

fs::path convertToPdf(const fs::path& docx, const fs::path& outDir, const fs::path& profileDir) {
  fs::create_directories(outDir);
  proctest::ChildResult result =
      runTool("soffice",
              {"--headless", "--norestore", "-env:UserInstallation=file://" + profileDir.string(), "--convert-to",
               "pdf", "--outdir", outDir.string(), docx.string()},
              outDir, std::chrono::seconds(240));
  if (result.timedOut || result.exitStatus != 0) return {};
  fs::path pdf = outDir / (docx.stem().string() + ".pdf");
  // Checked as well because a status of 0 alone does not prove that the file was written.
  if (!fs::exists(pdf)) {
    ADD_FAILURE() << "no " << pdf << " made:\n" << result.out << result.err;
    return {};
  }
  return pdf;
}

std::vector<ListedImage> parseImageList(const std::string& listing) {
  std::vector<ListedImage> out;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string num, color, comp, bpc, enc, interp, object, id;
    ListedImage image;
    // Extraction stops at the first field that does not parse, which drops the heading and the
    // dashed line under it: neither starts with a number. Columns after yPpi are left unread.
    if (fields >> image.page >> num >> image.type >> image.width >> image.height >> color >> comp >> bpc >> enc >>
        interp >> object >> id >> image.xPpi >> image.yPpi) {
      out.push_back(std::move(image));
    }
  }
  return out;
}

PdfImages listPdfImages(const fs::path& pdf) {
  PdfImages out;
  out.listing = runTool("pdfimages", {"-list", pdf.string()}, pdf.parent_path()).out;
  out.images = parseImageList(out.listing);
  return out;
}

std::string pdfText(const fs::path& pdf) {
  return runTool("pdftotext", {"-enc", "UTF-8", pdf.string(), "-"}, pdf.parent_path()).out;
}

bool renderFirstPage(const fs::path& pdf) {
  fs::path prefix = pdf.parent_path() / "page";
  runTool("pdftoppm", {"-r", "50", "-png", "-f", "1", "-l", "1", pdf.string(), prefix.string()},
          pdf.parent_path());
  // pdftoppm adds the page number to the prefix, padded to suit the page count (page-1.png or
  // page-01.png), so the extension is looked for, not an exact name.
  for (const auto& entry : fs::directory_iterator(pdf.parent_path())) {
    if (entry.path().extension() == ".png") return true;
  }
  return false;
}

}  // namespace imgfill::readertest
