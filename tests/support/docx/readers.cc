/*
 * Reads archives back through libzip for the tests to check. Each call opens the file anew through
 * OpenZip and closes it on return, so no state is kept between calls. Problems are reported as
 * non-fatal gtest failures and a neutral value is returned, so the calling test goes on.
 * parseEntry builds on readEntry and shares its failures.
 */
#include <string>

#include <gtest/gtest.h>
#include <zip.h>

#include "support/docx/fixture.h"

namespace imgfill::docxtest {

namespace {

// An archive opened read-only, closed when the object dies.
class OpenZip {
 public:
  // A failed open leaves the pointer null, so users of get() must test it first.
  explicit OpenZip(const std::filesystem::path& path) {
    int error = 0;
    archive_ = zip_open(path.string().c_str(), ZIP_RDONLY, &error);
    if (archive_ == nullptr) {
      ADD_FAILURE() << "cannot open " << path << " as ZIP (libzip error " << error << ")";
    }
  }
  ~OpenZip() {
    // zip_discard closes without writing anything back to the file.
    if (archive_ != nullptr) zip_discard(archive_);
  }
  OpenZip(const OpenZip&) = delete;
  OpenZip& operator=(const OpenZip&) = delete;

  zip_t* get() const { return archive_; }

 private:
  zip_t* archive_ = nullptr;
};

}  // namespace

std::vector<std::string> entryNames(const std::filesystem::path& zipPath) {
  std::vector<std::string> names;
  OpenZip zip(zipPath);
  if (zip.get() == nullptr) return names;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names.emplace_back(name == nullptr ? "" : name);
  }
  return names;
}

// A missing entry is a plain false here, while readEntry records a test failure for it.
bool hasEntry(const std::filesystem::path& zipPath, const std::string& name) {
  OpenZip zip(zipPath);
  return zip.get() != nullptr && zip_name_locate(zip.get(), name.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::string readEntry(const std::filesystem::path& zipPath, const std::string& name) {
  OpenZip zip(zipPath);
  if (zip.get() == nullptr) return {};
  zip_file_t* file = zip_fopen(zip.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (file == nullptr) {
    ADD_FAILURE() << "no entry " << name << " in " << zipPath;
    return {};
  }
  std::string out;
  char chunk[65536];
  // zip_fread gives 0 at the end and a negative value on error; after an error the bytes read so
  // far are still returned.
  zip_int64_t n;
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  if (n < 0) ADD_FAILURE() << "cannot inflate " << name << " in " << zipPath;
  zip_fclose(file);
  return out;
}

// Gives 0 for stored and 8 for deflated entries; -1 means the archive or the entry was not found.
int compressionMethod(const std::filesystem::path& zipPath, const std::string& name) {
  OpenZip zip(zipPath);
  if (zip.get() == nullptr) return -1;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(zip.get(), name.c_str(), ZIP_FL_ENC_RAW, &st) != 0) return -1;
  return static_cast<int>(st.comp_method);
}

std::unique_ptr<pugi::xml_document> parseEntry(const std::filesystem::path& zipPath,
                                               const std::string& name) {
  auto doc = std::make_unique<pugi::xml_document>();
  std::string bytes = readEntry(zipPath, name);
  // parse_full keeps comments, processing instructions and the like; parse_ws_pcdata keeps text
  // made of white space alone. Without them a comparison could miss their loss. load_buffer copies
  // the bytes, so the document may outlive them.
  const unsigned options = pugi::parse_full | pugi::parse_ws_pcdata;
  pugi::xml_parse_result result = doc->load_buffer(bytes.data(), bytes.size(), options);
  if (!result) ADD_FAILURE() << "cannot parse " << name << ": " << result.description();
  return doc;
}

}  // namespace imgfill::docxtest
