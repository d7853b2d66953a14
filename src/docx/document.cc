#include "docx/document.h"

#include <deque>
#include <random>
#include <system_error>
#include <utility>

#include "docx/file_io.h"
#include "docx/memory_guard.h"
#include "docx/package_state.h"
#include "docx/root_namespaces.h"
#include "docx/xml_names.h"
#include "docx/xml_writer.h"
#include "docx/zip_output.h"

namespace imgfill::docx {

namespace {

// A name in the output's own folder, so that the final rename never crosses
// file systems; unique enough that two runs never share one.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
  // Seeded once per thread: opening the system's random source on every
  // save showed in the cost of saving many small documents.
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    return std::mt19937_64((std::uint64_t{device()} << 32) | device());
  }();
  std::filesystem::path name(".");
  name += path.filename();
  name += ".tmp-" + std::to_string(random());
  return path.parent_path() / name;
}

// Proves every entry that the next save copies from the input and that has
// not been inflated yet.
Status proveCopiedEntries(const Document::Impl& impl) {
  for (const auto& [name, entry] : impl.entries) {
    if (entry.xml != nullptr || entry.input == nullptr || entry.input->isDirectory) continue;
    if (!impl.zip->proven(*entry.input)) IMGFILL_RETURN_IF_ERROR(impl.zip->check(*entry.input));
  }
  return {};
}

// Writes every entry in name order into a new archive at `path`.
Status writePackage(Document::Impl& impl, const std::filesystem::path& path) {
  auto output = ZipOutput::create(path);
  if (!output) return fail(output.error());

  // Serialised parts must live, unmoved, until the archive is closed: a
  // deque never moves its elements when it grows.
  std::deque<std::string> serialised;
  for (const auto& [name, entry] : impl.entries) {
    if (entry.xml != nullptr) {
      serialised.push_back(writeXml(*entry.xml));
      IMGFILL_RETURN_IF_ERROR((*output)->addDeflated(name, serialised.back()));
    } else if (entry.input != nullptr && entry.input->isDirectory) {
      IMGFILL_RETURN_IF_ERROR((*output)->addDirectory(name));
    } else if (entry.input != nullptr) {
      IMGFILL_RETURN_IF_ERROR((*output)->copyEntry(name, *impl.zip, *entry.input));
    } else {
      IMGFILL_RETURN_IF_ERROR((*output)->addStoredBlocks(name, entry.media->bytes.view(), entry.media->crc));
    }
  }
  return (*output)->close();
}

}  // namespace

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;

namespace {

template <class Bytes>
Result<std::unique_ptr<Document::Impl>> openArchive(Bytes bytes) {
  auto zip = ZipInput::open(std::move(bytes));
  if (!zip) return fail(zip.error());
  return openPackage(std::move(*zip));
}

}  // namespace

Result<std::unique_ptr<Document>> Document::open(const std::filesystem::path& path) {
  return withinMemory([&]() -> Result<std::unique_ptr<Document>> {
    auto file = FileReader::open(path.lexically_normal());
    if (!file) return fail(file.error());
    auto impl = openArchive(std::move(*file));
    if (!impl) return fail(impl.error());
    return std::unique_ptr<Document>(new Document(std::move(*impl)));
  });
}

Result<std::unique_ptr<Document>> Document::openBytes(std::string bytes) {
  return withinMemory([&]() -> Result<std::unique_ptr<Document>> {
    auto impl = openArchive(std::move(bytes));
    if (!impl) return fail(impl.error());
    return std::unique_ptr<Document>(new Document(std::move(*impl)));
  });
}

Status Document::save(const std::filesystem::path& requested) {
  const std::filesystem::path path = requested.lexically_normal();
  // Entries are copied compressed, as they were read; those that opening
  // did not inflate (media, as a rule) are proven here, once, in the bytes
  // held in memory that the copy is made from, so that a damaged one fails
  // the save before anything is written.
  IMGFILL_RETURN_IF_ERROR(withinMemory([&] { return proveCopiedEntries(*impl_); }));
  mergeRootNamespaces(impl_->mainPart->document_element());
  putChangedStories(*impl_);

  const std::filesystem::path temporary = temporaryPathFor(path);
  Status written = withinMemory([&] { return writePackage(*impl_, temporary); });
  std::error_code ec;
  if (written) {
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return {};
    written = fail("put the written file in place: " + ec.message());
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return written;
}

pugi::xml_node Document::documentElement() { return impl_->mainPart->document_element(); }

pugi::xml_node Document::body() { return firstChildNamed(documentElement(), "body"); }

const std::string& Document::mainPartName() const { return impl_->mainPartName; }

Status checkPackageEntries(const std::filesystem::path& path) {
  return withinMemory([&]() -> Status {
    auto zip = ZipInput::openFile(path.lexically_normal());
    if (!zip) return fail(zip.error());
    for (const auto& entry : (*zip)->entries()) {
      if (!entry.isDirectory) IMGFILL_RETURN_IF_ERROR((*zip)->check(entry));
    }
    return {};
  });
}

Status verifyDocument(const std::filesystem::path& path) {
  return withinMemory([&]() -> Status {
    auto zip = ZipInput::openFile(path.lexically_normal());
    if (!zip) return fail(zip.error());
    auto impl = openPackage(std::move(*zip));
    if (!impl) return fail(impl.error());
    return {};
  });
}

}  // namespace imgfill::docx
