#include "run/processor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "build_settings.h"
#include "download/worker_pool.h"
#include "keys/rkey_manager.h"
#include "net/http_client.h"
#include "net/redact.h"
#include "platform/console.h"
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

Status Processor::Process(RunReport* report) const {
  // One document, and its record when a report is kept.
  auto processOne = [&](const std::string& inputPath, const std::string& outputPath) -> Status {
    DocumentRecord record;
    record.input = inputPath;
    record.output = outputPath;
    Status status = processSingle(inputPath, outputPath, record);
    if (!status) {
      record.status = DocumentStatus::Failed;
      record.error = redactAccessKey(status.error().message());
    }
    if (report != nullptr) report->documents.push_back(std::move(record));
    return status;
  };

  IMGFILL_ASSIGN_OR_RETURN(auto documents, selectDocuments(opts_));
  if (!opts_.InputPath.empty()) return processOne(documents.front().input, documents.front().output);

  if (documents.empty()) writeStderr("提示：当前目录中没有 .docx 文件，没有文档需要处理\n");
  for (const DocumentPaths& document : documents) {
    if (isOwnerFile(document.input)) {
      writeStderr("skip " + terminalText(document.input, stderrIsTerminal()) +
                  ": not a ZIP archive (the lock file of a document open in an editor)\n");
      continue;
    }
    IMGFILL_RETURN_IF_ERROR(processOne(document.input, document.output));
  }
  return {};
}

Status Run(Options opts, RunReport* report) {
  IMGFILL_ASSIGN_OR_RETURN(auto processor, Processor::New(std::move(opts)));
  return processor.Process(report);
}

}  // namespace imgfill
