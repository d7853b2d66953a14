// processSingle: one document from input to output.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "cache/local_picture.h"
#include "package/document.h"
#include "layout/text_areas.h"
#include "package/xml_names.h"
#include "download/scheduler.h"
#include "links/links.h"
#include "links/local_link.h"
#include "net/redact.h"
#include "placeholders/embed_linked.h"
#include "placeholders/linked_pictures.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/picture.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"
#include "platform/console.h"
#include "platform/directories.h"
#include "platform/utf8_path.h"
#include "platform/paths.h"
#include "run/document_console.h"
#include "run/document_turn.h"
#include "run/processor.h"
#include "run/progress_line.h"
#include "run/rewrite_ahead.h"
#include "text/quote.h"

namespace imgfill {
namespace {

// What the document gets for each of its links, by the link's index in the
// scan's `urls`.
struct LinkOutcomes {
  LinkPictures pictures;
  std::size_t obtained = 0;  // links whose picture was obtained
  // The downloads whose picture could not be made, for the cache to check;
  // never a file of the pictures folder, which is the user's.
  std::vector<std::string> unmade;
};

// Where the pictures of a document's links come from. Without a pictures
// folder every link is an address to download.
struct LinkSources {
  std::vector<std::string> downloads;  // the links to download, in the document's order
  // Per link of the document: the file it names in the pictures folder (or
  // why it names none), or nothing for a link to download.
  std::vector<std::optional<Result<std::string>>> local;
  // Per link of the document: why it is neither downloaded nor read, for a
  // linked picture's link that names no file of the pictures folder and is
  // no web address (a file link without a pictures folder, another scheme).
  std::vector<std::optional<Error>> refused;
};

// The links after the first `placeholderLinks` are those of linked
// pictures only: such a link that names no file of the pictures folder is
// downloaded only when it is a web address.
LinkSources sortLinks(const std::vector<std::string>& urls, std::size_t placeholderLinks,
                      const std::string& picturesDir) {
  LinkSources sources;
  const LocalLinkRules rules{paths::drivePaths()};
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string& link = urls[i];
    sources.local.push_back(picturesDir.empty() ? std::nullopt : localPictureName(link, rules));
    sources.refused.emplace_back();
    if (sources.local.back()) continue;
    if (i >= placeholderLinks) {
      if (Status allowed = checkLinkedAddress(link); !allowed) {
        sources.refused.back() = allowed.error();
        continue;
      }
    }
    sources.downloads.push_back(link);
  }
  return sources;
}

using SharedPicture = std::shared_ptr<const Result<Picture>>;

// The pictures of the pictures folder that the links name, each file read
// once however many links name it and made into its picture, named by the
// path its messages show: by name, the picture or why the file gives none.
std::map<std::string, Result<SharedPicture>> readLocalPictures(const LinkSources& sources,
                                                               const std::string& picturesDir,
                                                               const PictureOptions& options) {
  std::map<std::string, Result<SharedPicture>> read;
  for (const auto& local : sources.local) {
    if (!local || !*local || read.count(**local) != 0) continue;
    const std::string& name = **local;
    Result<LocalPicture> file = readLocalPicture(picturesDir, name);
    if (!file) {
      read.emplace(name, fail(file.error()));
      continue;
    }
    PictureSource source = PictureSource::inMemory(file->path, file->extension, std::move(file->bytes));
    read.emplace(name, std::make_shared<const Result<Picture>>(makePicture(std::move(source), options)));
  }
  return read;
}

// Which request each link waits for, and what it gets: the picture of its
// request or of its file, or why it has none. The picture step has run
// once per request, as each download finished (by the downloads' hook), and
// once per file; links that share a canonical address share one request,
// and so its picture.
class LinkRoutes {
 public:
  LinkRoutes(const LinkSources& sources, const std::map<std::string, Result<SharedPicture>>& localPictures,
             const PreparedRequests& prepared)
      : sources_(sources), localPictures_(localPictures), prepared_(prepared) {
    std::size_t download = 0;
    for (std::size_t i = 0; i < sources.local.size(); ++i) {
      downloadOf_.emplace_back();
      requestOf_.emplace_back();
      if (sources.refused[i] || sources.local[i]) continue;
      downloadOf_.back() = download;
      if (const Result<std::size_t>& request = prepared.links[download++]) requestOf_.back() = *request;
    }
  }

  std::size_t links() const { return requestOf_.size(); }

  // The request link `i` waits for; none for a link that names a file, was
  // refused, or whose request could not be made.
  const std::vector<std::optional<std::size_t>>& requestOfLinks() const { return requestOf_; }

  // What link `i` gets; `downloaded` and `picture` are its request's
  // outcome and picture, for a link that has one.
  LinkPicture of(std::size_t i, const Result<std::string>* downloaded, const SharedPicture& picture) const {
    LinkPicture link;
    if (sources_.refused[i]) {
      link.notObtained = *sources_.refused[i];
    } else if (const auto& local = sources_.local[i]) {
      if (!*local) {
        link.notObtained = local->error();
      } else if (const Result<SharedPicture>& file = localPictures_.at(**local); !file) {
        link.notObtained = file.error();
      } else {
        link.picture = *file;
      }
    } else if (const Result<std::size_t>& request = prepared_.links[*downloadOf_[i]]; !request) {
      link.notObtained = request.error();
    } else if (!*downloaded) {
      link.notObtained = downloaded->error();
    } else {
      link.picture = picture;
    }
    return link;
  }

 private:
  const LinkSources& sources_;
  const std::map<std::string, Result<SharedPicture>>& localPictures_;
  const PreparedRequests& prepared_;
  std::vector<std::optional<std::size_t>> downloadOf_;  // index into prepared_.links
  std::vector<std::optional<std::size_t>> requestOf_;
};

// The picture of request `r`, whose picture file is at `path`. The
// downloads' hook made it as the download finished; the hook is called for
// every picture, and making it here is only a safeguard.
const SharedPicture& requestPicture(std::vector<SharedPicture>& byRequest, std::size_t r, const std::string& path,
                                    const PictureOptions& options) {
  SharedPicture& picture = byRequest[r];
  if (picture == nullptr) {
    picture = std::make_shared<const Result<Picture>>(makePicture(PictureSource::file(path), options));
  }
  return picture;
}

// Each link gets the picture of its request or of its file.
LinkOutcomes pictureLinks(const LinkRoutes& routes, const DownloadOutcome& downloaded,
                          std::vector<SharedPicture>& byRequest, const PictureOptions& options) {
  LinkOutcomes merged;
  for (std::size_t r = 0; r < downloaded.size(); ++r) {
    if (!downloaded[r]) continue;
    if (!*requestPicture(byRequest, r, *downloaded[r], options)) merged.unmade.push_back(*downloaded[r]);
  }
  merged.pictures.resize(routes.links());
  for (std::size_t i = 0; i < routes.links(); ++i) {
    const std::optional<std::size_t>& request = routes.requestOfLinks()[i];
    merged.pictures[i] = request ? routes.of(i, &downloaded[*request], byRequest[*request]) : routes.of(i, nullptr, nullptr);
    if (merged.pictures[i].picture != nullptr) ++merged.obtained;
  }
  return merged;
}

// The links of a document's placeholders followed by those of its linked
// pictures that no placeholder has, and for each link of the linked
// pictures its index among them.
struct AllLinks {
  std::vector<std::string> urls;
  std::vector<std::size_t> ofLinked;  // by index in the linked pictures' urls
};

AllLinks withLinkedPictures(const std::vector<std::string>& placeholderLinks,
                            const std::vector<std::string>& linkedLinks) {
  AllLinks all{placeholderLinks, {}};
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < placeholderLinks.size(); ++i) index.emplace(placeholderLinks[i], i);
  for (const std::string& link : linkedLinks) {
    const auto [known, added] = index.try_emplace(link, all.urls.size());
    if (added) all.urls.push_back(link);
    all.ofLinked.push_back(known->second);
  }
  return all;
}

// Downloads that hold no picture of a known type stay in the cache only as
// long as the document is being filled (its failure line names the cached
// file); whatever way the document ends, they go, so that the next run
// asks again. Only the downloads whose picture could not be made can be
// such.
class UnreadableDownloadsForgotten {
 public:
  explicit UnreadableDownloadsForgotten(const std::vector<std::string>& paths) : paths_(paths) {}
  ~UnreadableDownloadsForgotten() {
    for (const std::string& path : paths_) forgetUnreadableDownload(path);
  }
  UnreadableDownloadsForgotten(const UnreadableDownloadsForgotten&) = delete;
  UnreadableDownloadsForgotten& operator=(const UnreadableDownloadsForgotten&) = delete;

 private:
  const std::vector<std::string>& paths_;
};

// Links and messages come from the document: on a terminal their control
// characters are shown escaped.
// In byte order of the links.
void reportFailures(const std::vector<std::string>& urls, const LinkPictures& pictures, DocumentConsole& console) {
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (pictures[i].notObtained) failed.push_back(i);
  }
  if (failed.empty()) return;
  std::sort(failed.begin(), failed.end(), [&](std::size_t a, std::size_t b) { return urls[a] < urls[b]; });
  const bool terminal = stderrIsTerminal();
  for (const std::size_t i : failed) {
    console.err("图片下载失败：" + terminalText(urls[i], terminal) + " (" +
                terminalText(pictures[i].notObtained->message(), terminal) + ")\n");
  }
}

// Pictures that were downloaded but could not be put into the document.
void reportNotPlaced(std::vector<PictureNotPlaced>& notPlaced, DocumentConsole& console) {
  if (notPlaced.empty()) return;  // as a rule: no need to ask about the terminal
  const bool terminal = stderrIsTerminal();
  for (const PictureNotPlaced& picture : notPlaced) {
    console.err("图片写入失败：" + terminalText(picture.link, terminal) + " (" +
                terminalText(picture.error.message(), terminal) + ")\n");
  }
  notPlaced.clear();
}

// The output path as the user sees it from the working directory; an
// absolute one as it is.
std::string displayPath(const std::string& outputPath) {
  return paths::relativePath(".", outputPath).value_or(outputPath);
}

void reportUnvisited(const std::string& inputPath, std::size_t unvisited, DocumentConsole& console) {
  if (unvisited == 0) return;
  console.err("提示：" + inputPath + " 中还有 " + std::to_string(unvisited) +
              " 个占位符未处理（在表格、文本框、超链接、页眉页脚或脚注中，或被分在多个文本段里），"
              "使用 -deep-scan 可以找到并填充它们\n");
}

// What the report keeps of a document's links: each as written, and the
// failed ones with their reasons in the order of the links; access keys
// blanked out.
void recordLinks(const std::vector<std::string>& urls, const LinkSources& sources, const LinkOutcomes& outcomes,
                 DocumentRecord& record) {
  record.pictures = outcomes.obtained;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string& link = urls[i];
    if (const std::optional<Error>& failed = outcomes.pictures[i].notObtained) {
      record.failedLinks.push_back({redactAccessKey(link), redactAccessKey(failed->message())});
    }
    if (sources.local[i]) record.localLinks.push_back(redactAccessKey(link));
  }
}

// Sizes, before anything is placed, the pictures that headers and footers
// will get: how tall those become decides how much room the body keeps, and
// the body's pictures come first. A picture that cannot be read counts
// nothing here; placing it reports why.
void expectHeaderPictures(const RewriteOptions& rewrite, const PlaceholderScan& scan, const LinkPictures& pictures,
                          docx::TextAreas& areas) {
  constexpr double kTwipsPerMillimetre = 1440 / 25.4;
  const PictureSizing sizing{rewrite.limits, rewrite.fitInto, rewrite.fitWidthFraction};
  for (const ParagraphText& paragraph : scan.paragraphs) {
    const std::string_view part = docx::localName(paragraph.paragraph.root().first_child().name());
    if (part != "hdr" && part != "ftr") continue;
    for (const placeholderMatch& match : paragraph.matches) {
      const LinkPicture* linked = linkPicture(pictures, match.link);
      if (linked == nullptr || linked->picture == nullptr || !*linked->picture) continue;
      const PictureSize size = measurePicture(sizing, paragraph.paragraph, **linked->picture);
      areas.expectPicture(paragraph.paragraph, size.heightMM * kTwipsPerMillimetre);
    }
  }
}

// The rewriting as the options ask for it; with -fit, into `textAreas`.
RewriteOptions rewriteOptions(const Options& options, const Processor& processor,
                              const std::optional<docx::TextAreas>& textAreas) {
  RewriteOptions rewrite{options.KeepPlaceholder, PageLimits{processor.maxImageWidth(), processor.maxImageHeight()}};
  if (options.Fit && textAreas) {
    rewrite.fitInto = &*textAreas;
    rewrite.fitWidthFraction = options.MaxPageFractionGiven ? options.MaxPageFraction : 1;
  }
  return rewrite;
}

// -fit's text areas, made before any paragraph changes; the rewriting
// leaves the body's own children (paragraphs, tables, the last w:sectPr) in
// place. The headers and footers are held from then on (the notice's count
// only looked at them one at a time); those that do not parse, or do not
// fit the document's XML budget, give no text areas.
void makeTextAreas(docx::Document& document, std::optional<docx::TextAreas>& textAreas) {
  docx::PageParts parts;
  parts.styles = document.stylesElement();
  if (auto headers = document.headersAndFooters()) parts.headersAndFooters = std::move(*headers);
  textAreas.emplace(document.body(), parts);
}

// Whether every paragraph of `scan` is one of the main part's: then the
// text areas of -fit need no picture of a header or footer first.
bool allInMainPart(docx::Document& document, const PlaceholderScan& scan) {
  const pugi::xml_node mainTree = document.documentElement().root();
  return std::all_of(scan.paragraphs.begin(), scan.paragraphs.end(),
                     [&](const ParagraphText& paragraph) { return paragraph.paragraph.root() == mainTree; });
}

}  // namespace

// A document between its two halves: opened, scanned, its pictures
// obtained, its failed links reported.
struct PreparedDocument {
  std::string inputPath;
  std::string outputPath;
  std::unique_ptr<docx::Document> document;
  PlaceholderScan found;
  LinkedPictureScan linked;
  AllLinks withLinked;
  LinkOutcomes outcomes;
  // Declared after `outcomes`, whose list it holds, so that it goes first.
  std::optional<UnreadableDownloadsForgotten> forgotten;
  // -fit's text areas, when made before the downloads.
  std::optional<docx::TextAreas> textAreas;
  // The paragraphs rewritten while the pictures came in; null when the
  // rewriting waited for all of them.
  std::unique_ptr<RewriteAhead> ahead;

  const std::vector<std::string>& urls() const { return linked.urls.empty() ? found.urls : withLinked.urls; }
};

void PreparedDocumentDeleter::operator()(PreparedDocument* prepared) const { delete prepared; }

Status Processor::processSingle(const std::string& inputPath, const std::string& outputPath) const {
  DocumentRecord unused;
  return processSingle(inputPath, outputPath, unused);
}

Status Processor::processSingle(const std::string& inputPath, const std::string& outputPath,
                                DocumentRecord& record) const {
  DocumentConsole console(DocumentConsole::Start::Shown);
  IMGFILL_ASSIGN_OR_RETURN(PreparedDocumentPtr prepared,
                           prepareDocument(inputPath, outputPath, record, console, DocumentTurn{}));
  if (prepared == nullptr) return {};
  return finishDocument(*prepared, record, console);
}

Result<PreparedDocumentPtr> Processor::prepareDocument(const std::string& inputPath, const std::string& outputPath,
                                                       DocumentRecord& record, DocumentConsole& console,
                                                       const DocumentTurn& turn) const {
  // Every way out that did not say go says stop.
  struct StopUnlessSent {
    const DocumentTurn& turn;
    ~StopUnlessSent() { turn.send(false); }
  } stopUnlessSent{turn};
  PreparedDocumentPtr prepared(new PreparedDocument);
  prepared->inputPath = inputPath;
  prepared->outputPath = outputPath;
  IMGFILL_ASSIGN_OR_RETURN_CTX(prepared->document, docx::Document::open(pathFromUtf8(inputPath)),
                               "open document " + inputPath);
  docx::Document& document = *prepared->document;

  // By default the runs of the body paragraphs, with -deep-scan every
  // paragraph a reader sees.
  IMGFILL_ASSIGN_OR_RETURN_CTX(
      prepared->found,
      collectPlaceholders(document, opts_.DeepScan ? ScanReach::Everywhere : ScanReach::BodyRuns),
      "open document " + inputPath);
  const PlaceholderScan& found = prepared->found;
  const std::vector<std::string>& placeholderLinks = found.urls;
  // With -embed-linked the pictures the document only links to come along,
  // fetched as placeholders' pictures are.
  if (opts_.EmbedLinked) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(prepared->linked, findLinkedPictures(document), "open document " + inputPath);
  }
  if (!prepared->linked.urls.empty()) {
    prepared->withLinked = withLinkedPictures(placeholderLinks, prepared->linked.urls);
  }
  const std::vector<std::string>& urls = prepared->urls();
  for (const std::string& link : urls) record.links.push_back(redactAccessKey(link));
  // A document without placeholders leaves nothing behind: no cache, no output.
  if (urls.empty()) {
    reportUnvisited(inputPath, found.unvisited, console);
    record.status = DocumentStatus::NoPlaceholders;
    turn.send(turn.mayGoOn());
    return PreparedDocumentPtr();
  }
  console.out("Image download queue: " + std::to_string(urls.size()) + "\n");
  if (!turn.mayGoOn()) return fail("stopped: the run ended on an earlier document");

  const LinkSources sources = sortLinks(urls, placeholderLinks.size(), opts_.PicturesDir);
  // Pictures of the pictures folder are not cached: a document whose links
  // all name files gets no cache folder.
  const std::string cacheDir = paths::joinPath(opts_.DocsDir, cacheDirName(inputPath));
  if (!sources.downloads.empty()) {
    IMGFILL_RETURN_IF_ERROR_CTX(createDirectories(pathFromUtf8(cacheDir)), "create cache dir " + cacheDir);
    clearStaleDownloads(cacheDir);
  }
  // Nothing after this fails the document before it is saved.
  turn.send(true);
  PictureOptions pictureOptions;
  pictureOptions.convert = opts_.Convert;
  const auto localPictures = readLocalPictures(sources, opts_.PicturesDir, pictureOptions);

  const PreparedRequests requests = prepareImageRequests(sources.downloads, settings_);
  const LinkRoutes routes(sources, localPictures, requests);
  DownloadProgressLine progressLine(requests.requests.size(), console);
  // Each picture's value is made as soon as its download is through, on
  // the worker that got it, while the other downloads go on (with -convert
  // the conversions run side by side: ten 12-megapixel pictures took 2 s
  // instead of 8 s, at 590 MB of memory instead of 250 MB); a cached
  // picture's value on this thread as the cache answers it.
  std::vector<SharedPicture> byRequest(requests.requests.size());
  const RequestDoneHook makeValue = [&](std::size_t r, const Result<std::string>& picture,
                                        const std::filesystem::path& readable) {
    if (!picture) return;
    byRequest[r] =
        std::make_shared<const Result<Picture>>(makePicture(PictureSource::file(*picture, readable), pictureOptions));
  };
  // Where the rewriting needs nothing but the pictures, each paragraph is
  // rewritten as soon as its pictures are in.
  RequestSettledHook settled;
  std::function<void()> meanwhile;
  // (With -fit, once the text areas are made, which needs no picture unless
  // a header or footer gets one.)
  const bool nothingToEmbed = prepared->linked.urls.empty() && prepared->linked.pictures.empty();
  if (nothingToEmbed && !requests.requests.empty() && (!opts_.Fit || allInMainPart(document, found))) {
    if (opts_.Fit) makeTextAreas(document, prepared->textAreas);
    prepared->ahead = std::make_unique<RewriteAhead>(
        document, found, rewriteOptions(opts_, *this, prepared->textAreas), routes.requestOfLinks(),
        [&routes, &byRequest, &pictureOptions](std::size_t link, const Result<std::string>* outcome) {
          const std::optional<std::size_t>& request = routes.requestOfLinks()[link];
          if (!request) return routes.of(link, nullptr, nullptr);
          if (!*outcome) return routes.of(link, outcome, nullptr);
          return routes.of(link, outcome, requestPicture(byRequest, *request, **outcome, pictureOptions));
        });
    settled = [ahead = prepared->ahead.get(), workers = workers_.get()](std::size_t r,
                                                                         const Result<std::string>& outcome) {
      ahead->settled(r, outcome);
      workers->wake();
    };
    meanwhile = [ahead = prepared->ahead.get()] { ahead->work(); };
  }
  const FetchContext fetch{*keys_, kImageFetchTimeLimit, httpPreload_.get()};
  const DownloadOutcome downloaded = downloadImages(requests.requests, cacheDir, opts_.RetryCount, fetch, *workers_,
                                                    progressLine.hook(), makeValue, settled, meanwhile);
  if (prepared->ahead != nullptr) prepared->ahead->release();
  progressLine.finish();
  prepared->outcomes = pictureLinks(routes, downloaded, byRequest, pictureOptions);
  prepared->forgotten.emplace(prepared->outcomes.unmade);
  reportFailures(urls, prepared->outcomes.pictures, console);
  recordLinks(urls, sources, prepared->outcomes, record);
  return prepared;
}

Status Processor::finishDocument(PreparedDocument& prepared, DocumentRecord& record, DocumentConsole& console) const {
  docx::Document& document = *prepared.document;
  const PlaceholderScan& found = prepared.found;
  const std::vector<std::string>& urls = prepared.urls();
  LinkOutcomes& outcomes = prepared.outcomes;
  const std::string& inputPath = prepared.inputPath;
  const std::string& outputPath = prepared.outputPath;
  const std::size_t successCount = outcomes.obtained;

  if (opts_.Fit && !prepared.textAreas) makeTextAreas(document, prepared.textAreas);
  const RewriteOptions rewrite = rewriteOptions(opts_, *this, prepared.textAreas);
  if (opts_.Fit) expectHeaderPictures(rewrite, found, outcomes.pictures, *prepared.textAreas);
  // Each paragraph's failures are reported as soon as it is rewritten, also
  // when the rewriting then fails.
  std::vector<PictureNotPlaced> notPlaced;
  std::size_t rewritten = 0;
  if (prepared.ahead != nullptr) {
    reportNotPlaced(prepared.ahead->notPlaced(), console);
    IMGFILL_RETURN_IF_ERROR(prepared.ahead->stopped());
    rewritten = prepared.ahead->rewritten();
  }
  for (; rewritten < found.paragraphs.size(); ++rewritten) {
    const Status done =
        applyReplacements(document, rewrite, found.paragraphs[rewritten], outcomes.pictures, notPlaced);
    reportNotPlaced(notPlaced, console);
    IMGFILL_RETURN_IF_ERROR(done);
  }

  // The linked pictures after the placeholders, so that a document's
  // placeholders get the pictures they get without the option.
  std::size_t embedded = 0;
  if (!prepared.linked.pictures.empty()) {
    const Result<std::size_t> done = embedLinkedPictures(document, rewrite, urls, outcomes.pictures,
                                                         prepared.withLinked.ofLinked, notPlaced);
    reportNotPlaced(notPlaced, console);
    IMGFILL_RETURN_IF_ERROR(done);
    embedded = *done;
  }
  // Nothing filled and nothing embedded: the document is left as it was,
  // as one without placeholders is.
  if (found.urls.empty() && embedded == 0) {
    reportUnvisited(inputPath, found.unvisited, console);
    record.status = DocumentStatus::NoPlaceholders;
    return {};
  }

  IMGFILL_ASSIGN_OR_RETURN_CTX(auto written, document.write(pathFromUtf8(outputPath)), "save document " + outputPath);
  // The written file is proven on its own before it takes the output's
  // name, so a file that fails leaves the previous output as it was. The
  // document's tree goes first, so that the proof reuses its memory instead
  // of adding to the peak, and so do the pictures. (What was found stays:
  // the lines below count its links.)
  prepared.ahead.reset();
  prepared.textAreas.reset();
  prepared.document.reset();
  outcomes.pictures.clear();  // the last hold on the pictures' bytes
  IMGFILL_RETURN_IF_ERROR_CTX(docx::verifyDocument(written->readablePath()), "verify output document " + outputPath);
  IMGFILL_RETURN_IF_ERROR_CTX(written->putInPlace(), "save document " + outputPath);

  console.out("成功下载的图片数量/总数量：" + std::to_string(successCount) + "/" + std::to_string(urls.size()) + "\n");
  console.out("输出文件相对路径：" + terminalText(displayPath(outputPath), stdoutIsTerminal()) + "\n");
  reportUnvisited(inputPath, found.unvisited, console);
  record.status = DocumentStatus::Filled;
  return {};
}

}  // namespace imgfill
