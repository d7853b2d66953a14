// Feeds arbitrary bytes to the package reader. Opening must answer with a
// document or an error, never crash. Whenever the input itself passes the
// full check of a saved document (every entry inflates against its CRC, the
// package opens again), what opens must also save and its copy pass that
// check: saving never breaks a document that was whole.
//
// Most mutations of a ZIP archive only break its checksums, and the reader
// then never gets to the XML. So the mutator usually edits the content of
// one stored entry and writes the archive anew with correct sizes and
// CRCs; the rest of the time it mutates the raw bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_checks.h"
#include "zip/crc32.h"
#include "package/document.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

namespace fs = std::filesystem;

using imgfill::fuzzing::failCheck;
using imgfill::fuzzing::ScratchDir;

// Whether the input passes the full check itself.
bool inputIsWhole(const std::uint8_t* data, std::size_t size, const ScratchDir& scratch) {
  const fs::path input = scratch / "input.docx";
  std::FILE* out = std::fopen(input.c_str(), "wb");
  if (out == nullptr) failCheck("create input copy", input.string());
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) failCheck("write input copy", input.string());
  return imgfill::docx::checkPackageEntries(input) && imgfill::docx::verifyDocument(input);
}


// ---- a structure-aware mutator ------------------------------------------------

struct zipEntry {
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t uncompressedSize = 0;
  std::string name;
  std::string data;  // as stored in the archive (compressed for method 8)
};

std::uint32_t readLE(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void writeLE(std::string& out, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The entries of an archive written as local headers one after another
// without data descriptors (as the seeds are); nothing for anything else.
std::optional<std::vector<zipEntry>> readEntries(const std::uint8_t* data, std::size_t size) {
  std::vector<zipEntry> entries;
  std::size_t at = 0;
  while (at + 30 <= size && readLE(data + at, 4) == 0x04034b50) {
    const std::uint8_t* h = data + at;
    if (readLE(h + 6, 2) & 0x8) return std::nullopt;
    zipEntry e;
    e.method = static_cast<std::uint16_t>(readLE(h + 8, 2));
    e.crc = readLE(h + 14, 4);
    const std::size_t compressed = readLE(h + 18, 4);
    e.uncompressedSize = readLE(h + 22, 4);
    const std::size_t nameLength = readLE(h + 26, 2);
    const std::size_t extraLength = readLE(h + 28, 2);
    const std::size_t start = at + 30 + nameLength + extraLength;
    if (start > size || compressed > size - start) return std::nullopt;
    e.name.assign(reinterpret_cast<const char*>(h + 30), nameLength);
    e.data.assign(reinterpret_cast<const char*>(data + start), compressed);
    entries.push_back(std::move(e));
    at = start + compressed;
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

std::string writeEntries(const std::vector<zipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const zipEntry& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto fields = [&](std::string& to) {
      writeLE(to, 20, 2);  // version needed
      writeLE(to, 0, 2);   // flags
      writeLE(to, e.method, 2);
      writeLE(to, 0, 4);   // time and date
      writeLE(to, e.crc, 4);
      writeLE(to, static_cast<std::uint32_t>(e.data.size()), 4);
      writeLE(to, e.uncompressedSize, 4);
      writeLE(to, static_cast<std::uint32_t>(e.name.size()), 2);
      writeLE(to, 0, 2);  // extra field
    };
    writeLE(out, 0x04034b50, 4);
    fields(out);
    out += e.name;
    out += e.data;
    writeLE(directory, 0x02014b50, 4);
    writeLE(directory, 20, 2);  // version made by
    fields(directory);
    writeLE(directory, 0, 2);  // comment
    writeLE(directory, 0, 2);  // disk
    writeLE(directory, 0, 2);  // internal attributes
    writeLE(directory, 0, 4);  // external attributes
    writeLE(directory, offset, 4);
    directory += e.name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  writeLE(out, 0x06054b50, 4);
  writeLE(out, 0, 4);  // disks
  writeLE(out, static_cast<std::uint32_t>(entries.size()), 2);
  writeLE(out, static_cast<std::uint32_t>(entries.size()), 2);
  writeLE(out, static_cast<std::uint32_t>(directory.size()), 4);
  writeLE(out, directoryOffset, 4);
  writeLE(out, 0, 2);  // comment
  return out;
}

std::size_t mutateStoredEntry(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                              unsigned int seed) {
  std::minstd_rand random(seed);
  std::optional<std::vector<zipEntry>> entries = readEntries(data, size);
  if (!entries || random() % 4 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::vector<zipEntry*> stored;
  for (zipEntry& e : *entries) {
    if (e.method == 0) stored.push_back(&e);
  }
  if (stored.empty()) return LLVMFuzzerMutate(data, size, maxSize);
  zipEntry& e = *stored[random() % stored.size()];
  const std::size_t before = e.data.size();
  e.data.resize(before + 256);
  const std::size_t after =
      LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(e.data.data()), before, e.data.size());
  e.data.resize(after);
  e.crc = imgfill::zip::crc32(e.data);
  e.uncompressedSize = static_cast<std::uint32_t>(after);
  const std::string rebuilt = writeEntries(*entries);
  if (rebuilt.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, rebuilt.data(), rebuilt.size());
  return rebuilt.size();
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  return mutateStoredEntry(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto opened =
      imgfill::docx::Document::openBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!opened) {
    if (opened.error().message().empty()) failCheck("open error without a message", "");
    return 0;
  }
  const ScratchDir scratch("open_package_fuzz");
  const fs::path saved = scratch / "saved.docx";
  imgfill::Status status = (*opened)->save(saved);
  if (status) status = imgfill::docx::checkPackageEntries(saved);
  if (status) status = imgfill::docx::verifyDocument(saved);
  // Entries that opening leaves unread (media) are copied as they are, so a
  // damaged one in the input fails the save, which must then leave nothing
  // behind. Anything else that fails here was broken by the save itself.
  if (!status) {
    if (fs::exists(saved) && !imgfill::docx::checkPackageEntries(saved)) {
      failCheck("a failed save left a damaged file behind", status.error().message());
    }
    if (inputIsWhole(data, size, scratch)) {
      failCheck("an opened whole document does not save whole", status.error().message());
    }
  }
  return 0;
}
