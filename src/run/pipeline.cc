// processSingle: one document from input to output.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/maps.h"
#include "cache/cache.h"
#include "cache/local_picture.h"
#include "package/document.h"
#include "layout/text_areas.h"
#include "package/xml_names.h"
#include "download/scheduler.h"
#include "links/links.h"
#include "links/local_link.h"
#include "net/redact.h"
#include "placeholders/deep_rewriting.h"
#include "placeholders/deep_scanner.h"
#include "placeholders/embed_linked.h"
#include "placeholders/linked_pictures.h"
#include "placeholders/picture.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"
#include "platform/console.h"
#include "platform/directories.h"
#include "platform/utf8_path.h"
#include "platform/paths.h"
#include "run/processor.h"
#include "run/progress_line.h"
#include "text/quote.h"

namespace imgfill {
namespace {

// What the document gets for each distinct link, keyed by the link exactly
// as written, because the rewriting looks placeholders up by that text. Every
// link is a key of exactly one of the two maps.
struct LinkOutcomes {
  PathMap imagePaths;
  ErrorMap failedImages;
  PathMap downloadedPaths;  // the part of imagePaths that is in the image cache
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

// The pictures of the pictures folder that the links name, each file read
// once however many links name it, and held by the document under the path
// its messages show: by name, that path or the reason it has no picture.
std::map<std::string, Result<std::string>> readLocalPictures(const LinkSources& sources,
                                                             const std::string& picturesDir,
                                                             docx::Document& document) {
  std::map<std::string, Result<std::string>> read;
  for (const auto& local : sources.local) {
    if (!local || !*local || read.count(**local) != 0) continue;
    const std::string& name = **local;
    Result<LocalPicture> picture = readLocalPicture(picturesDir, name);
    Result<std::string> path = picture ? Result<std::string>(picture->path) : fail(picture.error());
    if (picture) {
      const Status held = document.holdImage(pathFromUtf8(picture->path), picture->bytes, picture->extension);
      if (!held) path = fail(wrapError("read picture " + picture->path, held.error()));
    }
    read.emplace(name, std::move(path));
  }
  return read;
}

// Each link gets the outcome of its request or of its file; links that
// share a canonical address share one request, and so its outcome.
LinkOutcomes mergeOutcomes(const std::vector<std::string>& urls, const LinkSources& sources,
                           const std::map<std::string, Result<std::string>>& localPictures,
                           const PreparedRequests& prepared, const DownloadOutcome& downloaded) {
  LinkOutcomes merged;
  std::size_t download = 0;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (sources.refused[i]) {
      merged.failedImages.insert_or_assign(urls[i], *sources.refused[i]);
      continue;
    }
    if (const auto& local = sources.local[i]) {
      const Result<std::string>& picture = *local ? localPictures.at(**local) : Result<std::string>(fail(local->error()));
      if (picture) {
        merged.imagePaths.insert_or_assign(urls[i], *picture);
      } else {
        merged.failedImages.insert_or_assign(urls[i], picture.error());
      }
      continue;
    }
    const Result<std::size_t>& request = prepared.links[download++];
    if (!request) {
      merged.failedImages.insert_or_assign(urls[i], request.error());
      continue;
    }
    const Result<std::string>& picture = downloaded[*request];
    if (picture) {
      merged.imagePaths.insert_or_assign(urls[i], *picture);
      merged.downloadedPaths.insert_or_assign(urls[i], *picture);
    } else {
      merged.failedImages.insert_or_assign(urls[i], picture.error());
    }
  }
  return merged;
}

// The links of a document's placeholders followed by those of its linked
// pictures that no placeholder has.
std::vector<std::string> withLinkedPictures(const std::vector<std::string>& placeholderLinks,
                                            const std::vector<std::string>& linkedLinks) {
  std::vector<std::string> links = placeholderLinks;
  const std::set<std::string> known(placeholderLinks.begin(), placeholderLinks.end());
  for (const std::string& link : linkedLinks) {
    if (known.count(link) == 0) links.push_back(link);
  }
  return links;
}

// Downloads that hold no picture of a known type stay in the cache only as
// long as the document is being filled (its failure line names the cached
// file); whatever way the document ends, they go, so that the next run
// asks again.
class UnreadableDownloadsForgotten {
 public:
  explicit UnreadableDownloadsForgotten(const PathMap& paths) : paths_(paths) {}
  ~UnreadableDownloadsForgotten() {
    std::set<std::string> seen;
    for (const auto& [link, path] : paths_) {
      if (seen.insert(path).second) forgetUnreadableDownload(path);
    }
  }
  UnreadableDownloadsForgotten(const UnreadableDownloadsForgotten&) = delete;
  UnreadableDownloadsForgotten& operator=(const UnreadableDownloadsForgotten&) = delete;

 private:
  const PathMap& paths_;
};

// Links and messages come from the document: on a terminal their control
// characters are shown escaped.
void reportFailures(const ErrorMap& failedImages) {
  const bool terminal = stderrIsTerminal();
  for (const auto& [link, error] : failedImages) {
    writeStderr("图片下载失败：" + terminalText(link, terminal) + " (" + terminalText(error.message(), terminal) +
                ")\n");
  }
}

// Pictures that were downloaded but could not be put into the document.
void reportNotPlaced(std::vector<PictureNotPlaced>& notPlaced) {
  if (notPlaced.empty()) return;  // as a rule: no need to ask about the terminal
  const bool terminal = stderrIsTerminal();
  for (const PictureNotPlaced& picture : notPlaced) {
    writeStderr("图片写入失败：" + terminalText(picture.link, terminal) + " (" +
                terminalText(picture.error.message(), terminal) + ")\n");
  }
  notPlaced.clear();
}

// The output path as the user sees it from the working directory; an
// absolute one as it is.
std::string displayPath(const std::string& outputPath) {
  return paths::relativePath(".", outputPath).value_or(outputPath);
}

// The root elements of the parts a reader sees, the main part first.
Result<std::vector<pugi::xml_node>> storyRoots(docx::Document& document) {
  IMGFILL_ASSIGN_OR_RETURN(auto stories, document.stories());
  std::vector<pugi::xml_node> roots;
  for (const docx::Story& story : stories) roots.push_back(story.root);
  return roots;
}

// What one document holds to fill: by default the runs of the body
// paragraphs, with -deep-scan every paragraph a reader sees.
struct FoundPlaceholders {
  PlaceholderScan runs;
  DeepPlaceholderScan deep;
  const std::vector<std::string>& urls(bool deepScan) const { return deepScan ? deep.urls : runs.urls; }
};

// How many placeholders a deep scan would find that the default scan did
// not visit. Parts that cannot be read count as holding none: the default
// run never needed them.
std::size_t unvisitedPlaceholders(docx::Document& document, const PlaceholderScan& scan) {
  // One part at a time: the count must not hold every header's tree.
  std::size_t inMain = 0;
  std::size_t elsewhere = 0;
  const pugi::xml_node mainRoot = document.documentElement();
  const Status read = document.visitStories([&](const docx::Story& story) {
    (story.root == mainRoot ? inMain : elsewhere) += countDeepPlaceholders({story.root});
  });
  const std::size_t everywhere = inMain + (read ? elsewhere : 0);
  std::size_t visited = 0;
  for (const paragraphPlaceholders& paragraph : scan.placeholders) {
    for (const runPlaceholder& run : paragraph.runs) visited += run.matches.size();
  }
  return everywhere > visited ? everywhere - visited : 0;
}

void reportUnvisited(const std::string& inputPath, std::size_t unvisited) {
  if (unvisited == 0) return;
  writeStderr("提示：" + inputPath + " 中还有 " + std::to_string(unvisited) +
              " 个占位符未处理（在表格、文本框、超链接、页眉页脚或脚注中，或被分在多个文本段里），"
              "使用 -deep-scan 可以找到并填充它们\n");
}

// What the report keeps of a document's links: each as written, and the
// failed ones with their reasons in the order of the links; access keys
// blanked out.
void recordLinks(const std::vector<std::string>& urls, const LinkSources& sources, const LinkOutcomes& outcomes,
                 DocumentRecord& record) {
  record.pictures = outcomes.imagePaths.size();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string& link = urls[i];
    if (auto failed = outcomes.failedImages.find(link); failed != outcomes.failedImages.end()) {
      record.failedLinks.push_back({redactAccessKey(link), redactAccessKey(failed->second.message())});
    }
    if (sources.local[i]) record.localLinks.push_back(redactAccessKey(link));
  }
}

// Sizes, before anything is placed, the pictures that headers and footers
// will get: how tall those become decides how much room the body keeps, and
// the body's pictures come first. A picture that cannot be read counts
// nothing here; placing it reports why.
void expectHeaderPictures(docx::Document& document, const RewriteOptions& rewrite, const DeepPlaceholderScan& deep,
                          const PathMap& imagePaths, docx::TextAreas& areas) {
  constexpr double kTwipsPerMillimetre = 1440 / 25.4;
  const PictureSizing sizing{rewrite.limits, rewrite.fitInto, rewrite.fitWidthFraction, rewrite.converted};
  for (const ParagraphText& paragraph : deep.paragraphs) {
    const std::string_view part = docx::localName(paragraph.paragraph.root().first_child().name());
    if (part != "hdr" && part != "ftr") continue;
    for (const placeholderMatch& match : paragraph.matches) {
      const auto image = imagePaths.find(match.url);
      if (image == imagePaths.end()) continue;
      const Result<PictureSize> size =
          measurePicture(document, sizing, paragraph.paragraph, image->second, rewrite.convertPictures);
      if (size) areas.expectPicture(paragraph.paragraph, size->heightMM * kTwipsPerMillimetre);
    }
  }
}

}  // namespace

Status Processor::processSingle(const std::string& inputPath, const std::string& outputPath) const {
  DocumentRecord unused;
  return processSingle(inputPath, outputPath, unused);
}

Status Processor::processSingle(const std::string& inputPath, const std::string& outputPath,
                                DocumentRecord& record) const {
  IMGFILL_ASSIGN_OR_RETURN_CTX(auto opened, docx::Document::open(pathFromUtf8(inputPath)),
                               "open document " + inputPath);
  docx::Document& document = *opened;

  FoundPlaceholders found;
  std::size_t unvisited = 0;
  if (opts_.DeepScan) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(auto roots, storyRoots(document), "open document " + inputPath);
    found.deep = collectDeepPlaceholders(roots);
  } else {
    found.runs = collectPlaceholders(document);
    unvisited = unvisitedPlaceholders(document, found.runs);
  }
  const std::vector<std::string>& placeholderLinks = found.urls(opts_.DeepScan);
  // With -embed-linked the pictures the document only links to come along,
  // fetched as placeholders' pictures are.
  LinkedPictureScan linked;
  if (opts_.EmbedLinked) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(linked, findLinkedPictures(document), "open document " + inputPath);
  }
  std::vector<std::string> withLinked;
  if (!linked.urls.empty()) withLinked = withLinkedPictures(placeholderLinks, linked.urls);
  const std::vector<std::string>& urls = linked.urls.empty() ? placeholderLinks : withLinked;
  for (const std::string& link : urls) record.links.push_back(redactAccessKey(link));
  // A document without placeholders leaves nothing behind: no cache, no output.
  if (urls.empty()) {
    reportUnvisited(inputPath, unvisited);
    record.status = DocumentStatus::NoPlaceholders;
    return {};
  }
  writeStdout("Image download queue: " + std::to_string(urls.size()) + "\n");

  const LinkSources sources = sortLinks(urls, placeholderLinks.size(), opts_.PicturesDir);
  // Pictures of the pictures folder are not cached: a document whose links
  // all name files gets no cache folder.
  const std::string cacheDir = paths::joinPath(opts_.DocsDir, cacheDirName(inputPath));
  if (!sources.downloads.empty()) {
    IMGFILL_RETURN_IF_ERROR_CTX(createDirectories(pathFromUtf8(cacheDir)), "create cache dir " + cacheDir);
    clearStaleDownloads(cacheDir);
  }
  const auto localPictures = readLocalPictures(sources, opts_.PicturesDir, document);

  const PreparedRequests prepared = prepareImageRequests(sources.downloads, settings_);
  DownloadProgressLine progressLine(prepared.requests.size());
  const DownloadOutcome downloaded = downloadImages(prepared.requests, cacheDir, opts_.RetryCount,
                                                    FetchContext{*keys_}, *workers_, progressLine.hook());
  progressLine.finish();
  const LinkOutcomes outcomes = mergeOutcomes(urls, sources, localPictures, prepared, downloaded);
  // Only the image cache's own files: a file of the pictures folder is the
  // user's, whatever it holds.
  const UnreadableDownloadsForgotten forgotten(outcomes.downloadedPaths);
  const std::size_t successCount = outcomes.imagePaths.size();
  reportFailures(outcomes.failedImages);
  recordLinks(urls, sources, outcomes, record);

  RewriteOptions rewrite{opts_.KeepPlaceholder, PageLimits{maxImageWidth_, maxImageHeight_}};
  rewrite.convertPictures = opts_.Convert;
  // A picture linked by many placeholders is converted once per document.
  ConvertedPictures converted;
  rewrite.converted = &converted;
  // Built before any paragraph changes; the rewriting leaves the body's own
  // children (paragraphs, tables, the last w:sectPr) in place.
  std::optional<docx::TextAreas> textAreas;
  if (opts_.Fit) {
    docx::PageParts parts;
    parts.styles = document.stylesElement();
    // Held from here on (the notice's count only looked at them one at a
    // time); headers that do not parse, or do not fit the document's XML
    // budget, give no text areas.
    if (auto headers = document.headersAndFooters()) parts.headersAndFooters = std::move(*headers);
    textAreas.emplace(document.body(), parts);
    rewrite.fitInto = &*textAreas;
    rewrite.fitWidthFraction = opts_.MaxPageFractionGiven ? opts_.MaxPageFraction : 1;
    expectHeaderPictures(document, rewrite, found.deep, outcomes.imagePaths, *textAreas);
  }
  // Each paragraph's failures are reported as soon as it is rewritten, also
  // when the rewriting then fails.
  std::vector<PictureNotPlaced> notPlaced;
  for (const paragraphPlaceholders& paragraph : found.runs.placeholders) {
    const Status rewritten =
        applyReplacements(document, rewrite, paragraph, outcomes.imagePaths, outcomes.failedImages, notPlaced);
    reportNotPlaced(notPlaced);
    IMGFILL_RETURN_IF_ERROR(rewritten);
  }
  for (const ParagraphText& paragraph : found.deep.paragraphs) {
    const Status rewritten = applyDeepReplacements(document, rewrite, paragraph, outcomes.imagePaths,
                                                   outcomes.failedImages, notPlaced);
    reportNotPlaced(notPlaced);
    IMGFILL_RETURN_IF_ERROR(rewritten);
  }

  // The linked pictures after the placeholders, so that a document's
  // placeholders get the pictures they get without the option.
  std::size_t embedded = 0;
  if (!linked.pictures.empty()) {
    const Result<std::size_t> done = embedLinkedPictures(document, rewrite, outcomes.imagePaths, notPlaced);
    reportNotPlaced(notPlaced);
    IMGFILL_RETURN_IF_ERROR(done);
    embedded = *done;
  }
  // Nothing filled and nothing embedded: the document is left as it was,
  // as one without placeholders is.
  if (placeholderLinks.empty() && embedded == 0) {
    reportUnvisited(inputPath, unvisited);
    record.status = DocumentStatus::NoPlaceholders;
    return {};
  }

  IMGFILL_ASSIGN_OR_RETURN_CTX(auto written, document.write(pathFromUtf8(outputPath)), "save document " + outputPath);
  // The written file is proven on its own before it takes the output's
  // name, so a file that fails leaves the previous output as it was. The
  // document's tree goes first, so that the proof reuses its memory instead
  // of adding to the peak. (What was found stays: the lines below count its
  // links.)
  textAreas.reset();
  opened.reset();
  IMGFILL_RETURN_IF_ERROR_CTX(docx::verifyDocument(written->readablePath()), "verify output document " + outputPath);
  IMGFILL_RETURN_IF_ERROR_CTX(written->putInPlace(), "save document " + outputPath);

  writeStdout("成功下载的图片数量/总数量：" + std::to_string(successCount) + "/" +
              std::to_string(urls.size()) + "\n");
  writeStdout("输出文件相对路径：" + terminalText(displayPath(outputPath), stdoutIsTerminal()) + "\n");
  reportUnvisited(inputPath, unvisited);
  record.status = DocumentStatus::Filled;
  return {};
}

}  // namespace imgfill
