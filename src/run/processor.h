// The processing of one run: options, document selection and the pipeline
// that carries one document from input to output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/settings.h"
#include "run/options.h"
#include "run/run_report.h"

namespace imgfill {

class DocumentConsole;
struct DocumentTurn;
class DownloadWorkers;
class HttpPreload;
class rkeyManager;

// A document between the two halves of its pipeline (defined with them).
struct PreparedDocument;
struct PreparedDocumentDeleter {
  void operator()(PreparedDocument* prepared) const;
};
using PreparedDocumentPtr = std::unique_ptr<PreparedDocument, PreparedDocumentDeleter>;

// A document of a run: where it is read and where its result is written.
struct DocumentPaths {
  std::string input;
  std::string output;
};

// The documents a run with `opts` (normalised) takes, in its order: the one
// of -in, its output -out or the docs folder and the input's file name; or
// every .docx file of the current folder ("read directory: %w"), each
// written under its name into the docs folder. An editor's lock files are
// among them: the run skips those when it comes to them.
Result<std::vector<DocumentPaths>> selectDocuments(const Options& opts);

// Whether `name` (of the current folder) is the lock file an editor keeps
// beside a document it has open, rather than a document.
bool isOwnerFile(const std::string& name);

class Processor {
 public:
  // Normalises the options, creates the docs folder ("create docs
  // directory: %w") and works out the picture size limits. The addresses of
  // the outside services are the ones the tool was built with.
  static Result<Processor> New(Options opts);

  // Selects the documents and runs processSingle on each in turn; returns
  // the first error unchanged. When `report` is given, appends a record for
  // each document started, the failed one included. In a folder, the next
  // document is opened and its pictures obtained while the one before is
  // saved; what it prints waits until that one is through, so the lines
  // and the records come as they would one document after another. (When
  // a save fails, the next document's downloads are still waited for; its
  // lines and its record are dropped, but its pictures stay in its cache.)
  Status Process(RunReport* report = nullptr) const;

  // The document pipeline: open, scan, download, rewrite, save, verify,
  // report.
  Status processSingle(const std::string& inputPath, const std::string& outputPath) const;
  // The same, noting in `record` what became of the document as far as it
  // got: links, pictures, failed links, and the status unless it fails
  // (the caller notes the failure).
  Status processSingle(const std::string& inputPath, const std::string& outputPath,
                       DocumentRecord& record) const;

  // The two halves of processSingle. The first opens and scans the
  // document, obtains its pictures and reports the links that failed; it
  // returns null when the document is done with (no placeholders). It
  // creates nothing before `turn` lets it, and tells the next document
  // once it is past its last step that can fail before the downloads. The
  // second rewrites, saves, verifies and reports. Lines go to `console`.
  Result<PreparedDocumentPtr> prepareDocument(const std::string& inputPath, const std::string& outputPath,
                                              DocumentRecord& record, DocumentConsole& console,
                                              const DocumentTurn& turn) const;
  Status finishDocument(PreparedDocument& prepared, DocumentRecord& record, DocumentConsole& console) const;

  double maxImageWidth() const { return maxImageWidth_; }
  double maxImageHeight() const { return maxImageHeight_; }

 private:
  Processor(Options opts, Settings settings, double maxImageWidth, double maxImageHeight);

  Options opts_;
  Settings settings_;
  double maxImageWidth_;   // millimetres
  double maxImageHeight_;  // millimetres
  // The access keys of the whole run: fetched by the first download that
  // needs one, used by every document while they are valid.
  std::shared_ptr<rkeyManager> keys_;
  // The download workers of the whole run, `Threads` of them, started by
  // the first document that downloads anything.
  std::shared_ptr<DownloadWorkers> workers_;
  // Loads the HTTP library once the first document has a picture to
  // download; waited for when the processor goes.
  std::shared_ptr<HttpPreload> httpPreload_;
};

// New, then Process; `report`, when given, receives the documents' records.
Status Run(Options opts, RunReport* report = nullptr);

}  // namespace imgfill
