#include "run/processor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "build_settings.h"
#include "download/worker_pool.h"
#include "keys/rkey_manager.h"
#include "net/http_client.h"
#include "net/redact.h"
#include "platform/console.h"
#include "run/document_console.h"
#include "run/document_turn.h"
#include "run/job_threads.h"
#include "platform/directories.h"
#include "platform/utf8_path.h"
#include "platform/paths.h"
#include "platform/system_error_text.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

// A4 in millimetres: the fraction narrows the width only.
constexpr double kPageShortSide = 210;
constexpr double kPageLongSide = 297;

// The names of the working directory's entries that are documents: not a
// folder, extension ".docx" in any case, hidden ones included. Byte order of
// the UTF-8 names, so the order is the same whatever the system's code page.
Result<std::vector<std::string>> listDocuments() {
  std::error_code ec;
  std::filesystem::directory_iterator it(".", ec);
  if (ec) return fail(wrapError("read directory", Error("open .: " + systemErrorText(ec))));
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = utf8FromPath(it->path().filename());
    if (asciiLower(paths::pathExtension(name)) != ".docx") continue;
    std::error_code statEc;
    if (it->is_directory(statEc)) continue;
    names.push_back(name);
  }
  if (ec) return fail(wrapError("read directory", Error("readdir .: " + systemErrorText(ec))));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Result<std::vector<DocumentPaths>> selectDocuments(const Options& opts) {
  if (!opts.InputPath.empty()) {
    // -out is used as given, so messages name it as the user wrote it.
    const std::string outputPath = opts.OutputPath.empty()
                                       ? paths::joinPath(opts.DocsDir, paths::lastElement(opts.InputPath))
                                       : opts.OutputPath;
    return std::vector<DocumentPaths>{{opts.InputPath, outputPath}};
  }
  IMGFILL_ASSIGN_OR_RETURN(auto names, listDocuments());
  std::vector<DocumentPaths> documents;
  documents.reserve(names.size());
  for (std::string& name : names) {
    std::string output = paths::joinPath(opts.DocsDir, name);
    documents.push_back({std::move(name), std::move(output)});
  }
  return documents;
}

namespace {

// Whether the file starts like a ZIP archive (a local header, or the end
// record of an empty one).
bool startsLikeZip(const std::string& name) {
  std::ifstream in(pathFromUtf8(name), std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, sizeof magic)) return false;
  return magic[0] == 'P' && magic[1] == 'K' &&
         ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

}  // namespace

// An editor keeps "~$NAME.docx" beside a document it has open: a small
// owner file, no package. It is no document of the folder.
bool isOwnerFile(const std::string& name) { return name.starts_with("~$") && !startsLikeZip(name); }

Processor::Processor(Options opts, Settings settings, double maxImageWidth, double maxImageHeight)
    : opts_(std::move(opts)),
      settings_(std::move(settings)),
      maxImageWidth_(maxImageWidth),
      maxImageHeight_(maxImageHeight),
      keys_(std::make_shared<rkeyManager>(settings_.rkeyEndpoint)),
      workers_(std::make_shared<DownloadWorkers>(opts_.Threads)),
      httpPreload_(std::make_shared<HttpPreload>()) {}

Result<Processor> Processor::New(Options opts) {
  Options normalized = normalizeOptions(std::move(opts));
  IMGFILL_RETURN_IF_ERROR_CTX(createDirectories(pathFromUtf8(normalized.DocsDir)), "create docs directory");
  const double width = kPageShortSide * normalized.MaxPageFraction;
  Settings builtIn{IMGFILL_LEGACY_IMAGE_HOST, IMGFILL_MULTIMEDIA_HOST, IMGFILL_RKEY_ENDPOINT};
  return Processor(std::move(normalized), std::move(builtIn), width, kPageLongSide);
}

namespace {

// A document of a folder on its way: its record, its lines, its turn and,
// once its first half is through, what that half gave.
struct DocumentUnderway {
  DocumentUnderway(const DocumentPaths& documentPaths, DocumentConsole::Start start)
      : paths(documentPaths), console(start) {
    record.input = paths.input;
    record.output = paths.output;
  }
  // A first half still running is waited for, whatever way the run ends.
  ~DocumentUnderway() { waitPrepared(); }
  DocumentUnderway(const DocumentUnderway&) = delete;
  DocumentUnderway& operator=(const DocumentUnderway&) = delete;

  void waitPrepared() {
    if (preparing) preparing->wait();
    preparing.reset();
  }

  const DocumentPaths& paths;
  DocumentRecord record;
  DocumentConsole console;
  DocumentTurn turn;
  Result<PreparedDocumentPtr> prepared = PreparedDocumentPtr();
  // Set while the first half runs on one of the run's job threads.
  std::shared_ptr<JobDone> preparing;
};

}  // namespace

Status Processor::Process(RunReport* report) const {
  // The document's record, once the run is through with it.
  auto keep = [&](DocumentRecord& record, const Status& status) {
    if (!status) {
      record.status = DocumentStatus::Failed;
      record.error = redactAccessKey(status.error().message());
    }
    if (report != nullptr) report->documents.push_back(std::move(record));
  };

  IMGFILL_ASSIGN_OR_RETURN(auto documents, selectDocuments(opts_));
  if (!opts_.InputPath.empty()) {
    DocumentRecord record;
    record.input = documents.front().input;
    record.output = documents.front().output;
    Status status = processSingle(record.input, record.output, record);
    keep(record, status);
    return status;
  }

  if (documents.empty()) writeStderr("提示：当前目录中没有 .docx 文件，没有文档需要处理\n");
  // Whether each document is an editor's lock file, asked once: the next
  // document is chosen before the loop comes to the lock files between.
  std::vector<std::optional<bool>> ownerFiles(documents.size());
  auto isOwner = [&](std::size_t i) {
    if (!ownerFiles[i]) ownerFiles[i] = isOwnerFile(documents[i].input);
    return *ownerFiles[i];
  };

  // Two: the document the loop waits for and the one ahead of it. Declared
  // before the documents under way, so that it ends after they are through.
  JobThreads jobThreads(2);
  // One document ahead of the loop: started when the loop takes the one
  // before it, its lines held until the loop comes to it.
  std::unique_ptr<DocumentUnderway> ahead;
  std::size_t aheadIndex = documents.size();
  // The signal of the document started last, which the next one waits for.
  std::shared_ptr<const DocumentSignal> lastSignal;
  auto underway = [&](std::size_t i, DocumentConsole::Start start) {
    auto doc = std::make_unique<DocumentUnderway>(documents[i], start);
    doc->turn.previous = lastSignal;
    doc->turn.own = std::make_shared<DocumentSignal>();
    lastSignal = doc->turn.own;
    return doc;
  };
  auto prepare = [this](DocumentUnderway& doc) {
    doc.prepared = prepareDocument(doc.paths.input, doc.paths.output, doc.record, doc.console, doc.turn);
  };
  // Starts the first half of the next document from `i` on one of the
  // run's job threads. When the system gives no thread, it runs in turn,
  // as any other.
  auto startAhead = [&](std::size_t i) {
    while (i < documents.size() && isOwner(i)) ++i;
    if (i == documents.size()) return;
    aheadIndex = i;
    ahead = underway(i, DocumentConsole::Start::Held);
    auto done = std::make_shared<JobDone>();
    DocumentUnderway* doc = ahead.get();
    if (!jobThreads.post([prepare, doc, done] {
          prepare(*doc);
          done->signal();
        })) {
      lastSignal = ahead->turn.previous;
      ahead.reset();
      return;
    }
    ahead->preparing = std::move(done);
  };

  startAhead(0);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (isOwner(i)) {
      writeStderr("skip " + terminalText(documents[i].input, stderrIsTerminal()) +
                  ": not a ZIP archive (the lock file of a document open in an editor)\n");
      continue;
    }
    std::unique_ptr<DocumentUnderway> doc;
    if (ahead && aheadIndex == i) {
      doc = std::move(ahead);
      // Its lines so far come out now, the rest as they come.
      doc->console.show();
    } else {
      doc = underway(i, DocumentConsole::Start::Shown);
    }
    // The document after it starts now: its downloads take the workers
    // this one leaves idle, and it is ready when this one is saved.
    startAhead(i + 1);
    if (doc->preparing) {
      doc->waitPrepared();
    } else {
      prepare(*doc);
    }
    if (!doc->prepared) {
      const Status failed = fail(doc->prepared.error());
      keep(doc->record, failed);
      return failed;
    }
    PreparedDocumentPtr prepared = std::move(*doc->prepared);
    if (prepared == nullptr) {
      keep(doc->record, {});
      continue;
    }
    Status finished = finishDocument(*prepared, doc->record, doc->console);
    prepared.reset();
    keep(doc->record, finished);
    if (!finished) return finished;
  }
  return {};
}

Status Run(Options opts, RunReport* report) {
  IMGFILL_ASSIGN_OR_RETURN(auto processor, Processor::New(std::move(opts)));
  return processor.Process(report);
}

}  // namespace imgfill
