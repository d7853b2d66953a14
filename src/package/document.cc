#include "package/document.h"

#include <memory>
#include <utility>

#include "zip/file_io.h"
#include "package/memory_guard.h"
#include "package/package_state.h"
#include "package/root_namespaces.h"
#include "package/xml_memory.h"
#include "package/xml_names.h"
#include "package/xml_writer.h"
#include "zip/zip_output.h"
#include "platform/file_identity.h"
#include "platform/pending_file.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill::docx {

namespace {

// Temporaries of earlier saves of the same file that were stopped before
// they could clean up: ".NAME.tmp-<pid>-<hex>" of ended processes, and the
// ".NAME.tmp-<digits>" that versions before wrote.
void clearStaleSaves(const std::filesystem::path& folder, const std::string& stem) {
  const std::string legacyPrefix = stem + ".tmp-";
  removeStaleTemporaries(
      folder, [&](std::string_view found) { return found == stem; },
      [&](std::string_view name) {
        if (!name.starts_with(legacyPrefix) || name.size() == legacyPrefix.size()) return false;
        return name.substr(legacyPrefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
      });
}

// The start tag that the document element `root` gets from
// mergeRootNamespaces, as the writer writes it (the element has children).
std::string mergedStartTag(pugi::xml_node root) {
  pugi::xml_document scratch;
  pugi::xml_node copy = scratch.append_child(root.name());
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    copy.append_attribute(a.name()).set_value(a.value());
  }
  mergeRootNamespaces(copy);
  if (root.first_child()) copy.append_child(pugi::node_comment);
  return startTag(copy);
}

// Hands the rest of the main part's text to what was deflated ahead, when
// the document element still starts as it was written; null otherwise.
const zip::DeflatedText* finishMainPartAhead(Document::Impl& impl) {
  if (impl.mainAhead == nullptr) return nullptr;
  MainPartAhead& ahead = *impl.mainAhead;
  Status finished = [&]() -> Status {
    if (startTag(impl.mainPart->document_element()) != ahead.text.rootStart()) return fail("changed");
    while (!ahead.text.writeUntil({}, ahead.pending, XmlPieces::kDefaultPieceSize)) {
      IMGFILL_RETURN_IF_ERROR(ahead.deflated.add(ahead.pending));
      ahead.pending.clear();
    }
    IMGFILL_RETURN_IF_ERROR(ahead.deflated.add(ahead.pending));
    std::string().swap(ahead.pending);
    return ahead.deflated.finish();
  }();
  if (!finished) {
    impl.mainAhead.reset();
    return nullptr;
  }
  return &ahead.deflated;
}

// Writes every entry in name order into a new archive at `path`.
Status writePackage(Document::Impl& impl, PendingFile& file) {
  IMGFILL_ASSIGN_OR_RETURN(auto output, zip::ZipOutput::create(file));
  const zip::DeflatedText* mainAhead = finishMainPartAhead(impl);

  for (const auto& [name, entry] : impl.entries) {
    if (entry.xml != nullptr && entry.xml == impl.mainPart.get() && mainAhead != nullptr) {
      IMGFILL_RETURN_IF_ERROR(output->addDeflatedText(name, *mainAhead));
    } else if (entry.xml != nullptr) {
      // Written while the archive is closed, a piece at a time: a part's
      // text is never whole in memory.
      IMGFILL_RETURN_IF_ERROR(output->addDeflated(name, std::make_unique<XmlPieces>(*entry.xml)));
    } else if (entry.input != nullptr && entry.input->isDirectory) {
      IMGFILL_RETURN_IF_ERROR(output->addDirectory(name));
    } else if (entry.input != nullptr) {
      IMGFILL_RETURN_IF_ERROR(output->copyEntry(name, *impl.zip, *entry.input));
    } else {
      IMGFILL_RETURN_IF_ERROR(output->addStoredBlocks(name, entry.media->bytes.view(), entry.media->crc));
    }
  }
  return output->close();
}

}  // namespace

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;

namespace {

template <class Bytes>
Result<std::unique_ptr<Document::Impl>> openArchive(Bytes bytes) {
  // The XML library takes its allocation functions for the whole process
  // only; a document's trees are counted against its budget through them,
  // so they are set before its first part is parsed.
  useHeapAwareXmlMemory();
  IMGFILL_ASSIGN_OR_RETURN(auto zip, zip::ZipInput::open(std::move(bytes)));
  return openPackage(std::move(zip));
}

}  // namespace

Result<std::unique_ptr<Document>> Document::open(const std::filesystem::path& path) {
  return withinMemory([&]() -> Result<std::unique_ptr<Document>> {
    IMGFILL_ASSIGN_OR_RETURN(auto file, zip::FileReader::open(path.lexically_normal()));
    IMGFILL_ASSIGN_OR_RETURN(auto impl, openArchive(std::move(file)));
    impl->sourcePath = path.lexically_normal();
    return std::unique_ptr<Document>(new Document(std::move(impl)));
  });
}

Result<std::unique_ptr<Document>> Document::openBytes(std::string bytes) {
  return withinMemory([&]() -> Result<std::unique_ptr<Document>> {
    IMGFILL_ASSIGN_OR_RETURN(auto impl, openArchive(std::move(bytes)));
    return std::unique_ptr<Document>(new Document(std::move(impl)));
  });
}

Result<std::unique_ptr<WrittenPackage>> Document::write(const std::filesystem::path& requested,
                                                        const PendingFileOptions& options) {
  const std::filesystem::path path = linkTarget(requested.lexically_normal());
  mergeRootNamespaces(impl_->mainPart->document_element());
  putChangedStories(*impl_);

  const std::filesystem::path folder = path.parent_path();
  const std::string stem = "." + utf8FromPath(path.filename());
  clearStaleSaves(folder, stem);
  std::unique_ptr<WrittenPackage> written(new WrittenPackage(options, path));
  if (int code = written->file_.create(folder, stem); code != 0) {
    return fail("create " + utf8FromPath(path) + ": " + systemErrorText(code));
  }
  // Entries are copied compressed, as they were read; those that opening
  // did not inflate (media, as a rule) are proven as they are copied, so a
  // damaged one fails the save and the file being written is discarded.
  IMGFILL_RETURN_IF_ERROR(withinMemory([&] { return writePackage(*impl_, written->file_); }));
  // The disk takes the file while the caller checks it; putInPlace's flush
  // then waits for what is left.
  written->file_.startFlushAside();
  return written;
}

Status WrittenPackage::putInPlace() {
  // A replaced file keeps its permissions (a private document stays
  // private) and, where we may, its owner. Taken only now: the check before
  // must still be able to read the file.
  if (int code = file_.takeAttributesOf(target_); code != 0) {
    file_.discard();
    return fail("keep the permissions of " + utf8FromPath(target_) + ": " + systemErrorText(code));
  }
  if (int code = file_.replace(target_); code != 0) {
    return fail("put the written file in place: " + systemErrorText(code));
  }
  return {};
}

Status Document::save(const std::filesystem::path& path, const PendingFileOptions& options) {
  IMGFILL_ASSIGN_OR_RETURN(auto written, write(path, options));
  // Saved over its own file: everything is written, and the open file would
  // keep Windows from replacing it.
  std::error_code sameEc;
  if (!impl_->sourcePath.empty() && std::filesystem::equivalent(impl_->sourcePath, written->target_, sameEc)) {
    impl_->zip->closeFile();
  }
  return written->putInPlace();
}

Status Document::deflateMainPartAhead(pugi::xml_node before) {
  Status made = withinMemory([&]() -> Status {
    if (impl_->mainAhead == nullptr) {
      const pugi::xml_document& part = *impl_->mainPart;
      impl_->mainAhead = std::make_unique<MainPartAhead>(part, mergedStartTag(part.document_element()));
    }
    MainPartAhead& ahead = *impl_->mainAhead;
    while (!ahead.text.writeUntil(before, ahead.pending, XmlPieces::kDefaultPieceSize)) {
      IMGFILL_RETURN_IF_ERROR(ahead.deflated.add(ahead.pending));
      ahead.pending.clear();
    }
    return {};
  });
  if (!made) impl_->mainAhead.reset();
  return made;
}

pugi::xml_node Document::documentElement() { return impl_->mainPart->document_element(); }

pugi::xml_node Document::body() { return firstChildNamed(documentElement(), "body"); }

const std::string& Document::mainPartName() const { return impl_->mainPartName; }

Status checkPackageEntries(const std::filesystem::path& path) {
  return withinMemory([&]() -> Status {
    IMGFILL_ASSIGN_OR_RETURN(auto zip, zip::ZipInput::openFile(path.lexically_normal()));
    for (const auto& entry : zip->entries()) {
      if (!entry.isDirectory) IMGFILL_RETURN_IF_ERROR(zip->check(entry));
    }
    return {};
  });
}

Status verifyDocument(const std::filesystem::path& path) {
  return withinMemory([&]() -> Status {
    IMGFILL_ASSIGN_OR_RETURN(auto zip, zip::ZipInput::openFile(path.lexically_normal()));
    IMGFILL_RETURN_IF_ERROR(openPackage(std::move(zip)));
    return {};
  });
}

}  // namespace imgfill::docx
