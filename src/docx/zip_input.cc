#include "docx/zip_input.h"

#include <algorithm>
#include <utility>

#include <zip.h>

#include "docx/file_io.h"

namespace imgfill::docx {

namespace {

std::string zipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

}  // namespace

Result<std::unique_ptr<ZipInput>> ZipInput::open(std::string bytes) {
  auto held = std::make_shared<const std::string>(std::move(bytes));
  std::string_view view(*held);
  return openHeld(std::move(held), view);
}

Result<std::unique_ptr<ZipInput>> ZipInput::open(FileBytes bytes) {
  auto held = std::make_shared<const FileBytes>(std::move(bytes));
  std::string_view view = held->view();
  return openHeld(std::move(held), view);
}

Result<std::unique_ptr<ZipInput>> ZipInput::openHeld(std::shared_ptr<const void> owner,
                                                     std::string_view bytes) {
  // libzip takes zero bytes for an empty archive; no document is empty.
  if (bytes.empty()) return fail("read zip: empty file");
  std::unique_ptr<ZipInput> input(new ZipInput());
  input->owner_ = std::move(owner);

  zip_error_t error;
  zip_error_init(&error);
  // The source borrows the bytes (freep 0); they live as long as `input`.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return fail("read zip: " + zipErrorText(&error));
  input->archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (input->archive_ == nullptr) {
    zip_source_free(source);
    return fail("read zip: " + zipErrorText(&error));
  }
  zip_error_fini(&error);
  IMGFILL_RETURN_IF_ERROR(input->listEntries());
  return input;
}

Result<std::unique_ptr<ZipInput>> ZipInput::openFile(const std::filesystem::path& path) {
  std::unique_ptr<ZipInput> input(new ZipInput());
  int code = 0;
  input->archive_ = zip_open(utf8Path(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (input->archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return fail("read zip: " + zipErrorText(&error));
  }
  IMGFILL_RETURN_IF_ERROR(input->listEntries());
  return input;
}

Status ZipInput::listEntries() {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  entries_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        st.name == nullptr) {
      return fail(std::string("read zip: ") + zip_strerror(archive_));
    }
    Entry entry;
    entry.name = st.name;
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    entry.index = st.index;
    entry.method = st.comp_method;
    entry.size = st.size;
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    entries_.push_back(std::move(entry));
  }
  return {};
}

ZipInput::~ZipInput() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Result<std::uint64_t> ZipInput::stream(const Entry& entry, std::string* sink) const {
  zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
  if (file == nullptr) {
    return fail("read " + entry.name + ": " + zip_strerror(archive_));
  }
  std::uint64_t total = 0;
  char chunk[1 << 16];
  zip_int64_t n;
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) {
      zip_fclose(file);
      return fail("read " + entry.name + ": more data than the directory declares");
    }
    if (sink != nullptr) sink->append(chunk, static_cast<std::size_t>(n));
  }
  if (n < 0) {
    std::string reason = zip_error_strerror(zip_file_get_error(file));
    zip_fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  int closed = zip_fclose(file);
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    return fail("read " + entry.name + ": " + zipErrorText(&error));
  }
  if (total != entry.size) {
    return fail("read " + entry.name + ": size differs from the directory");
  }
  return total;
}

Result<std::string> ZipInput::read(const Entry& entry) const {
  std::string out;
  // The directory's size is a hint only: a forged one must not make us
  // reserve gigabytes.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, std::uint64_t{64} << 20)));
  auto streamed = stream(entry, &out);
  if (!streamed) return fail(streamed.error());
  return out;
}

Status ZipInput::check(const Entry& entry) const {
  auto streamed = stream(entry, nullptr);
  if (!streamed) return fail(streamed.error());
  return {};
}

}  // namespace imgfill::docx
