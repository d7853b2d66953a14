// The floor of the whole-job benchmark: the least work that turns the input
// documents into documents holding their pictures. For each document it copies
// the input's compressed entries as they are, adds one stored entry per
// picture the document receives (computing its CRC-32), and writes the
// central directory. It parses no XML and inflates nothing, so no real filler
// can beat it; the benchmark divides the tool's time by this program's.
//
// It writes as the tool must: into a temporary file beside the output,
// flushed to the disk, renamed over the previous output, and the folder
// flushed after, so that a power cut leaves the old output or the new one.
//
// Usage: floor OUTDIR LIST
// LIST has one line per document: the document's path, then the paths of the
// pictures it receives, separated by tabs.
//
// Linux only, like the benchmark: the entries move with copy_file_range (no
// copy through user space), the pictures are read with one read each.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const unsigned char* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8 & 0xff);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

void writeAll(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) fail("write " + path);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

struct Picture {
  std::string name;
  std::string bytes;
  uint32_t crc = 0;
};

std::string readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("open " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail("stat " + path);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("read " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return bytes;
}

// One document: entries copied, pictures appended, a new central directory.
void fillDocument(const std::string& input, const std::vector<std::string>& pictures, const std::string& outdir) {
  int in = ::open(input.c_str(), O_RDONLY);
  if (in < 0) fail("open " + input);
  struct stat st {};
  if (::fstat(in, &st) != 0) fail("stat " + input);
  const size_t size = static_cast<size_t>(st.st_size);
  // The end record and the central directory are read; the entries never are.
  const size_t tail = size < 65536 + 22 ? size : 65536 + 22;
  std::string end(tail, '\0');
  if (::pread(in, end.data(), tail, static_cast<off_t>(size - tail)) != static_cast<ssize_t>(tail)) {
    fail("read " + input);
  }
  const auto* e = reinterpret_cast<const unsigned char*>(end.data());
  size_t at = tail >= 22 ? tail - 22 : 0;
  while (at > 0 && get32(e + at) != 0x06054b50) --at;
  if (get32(e + at) != 0x06054b50) fail("no end record in " + input);
  const uint16_t count = get16(e + at + 10);
  const uint32_t directorySize = get32(e + at + 12);
  const uint32_t directoryOffset = get32(e + at + 16);
  std::string directory(directorySize, '\0');
  if (::pread(in, directory.data(), directorySize, directoryOffset) != static_cast<ssize_t>(directorySize)) {
    fail("read " + input);
  }

  const std::string name = input.substr(input.find_last_of('/') + 1);
  const std::string finalPath = outdir + "/" + name;
  const std::string outPath = outdir + "/." + name + ".tmp";
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("create " + outPath);

  // The entries lie one after another before the central directory: move them
  // in the kernel.
  off_t from = 0;
  size_t left = directoryOffset;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, &from, out, nullptr, left, 0);
    if (n <= 0) fail("copy " + input);
    left -= static_cast<size_t>(n);
  }
  ::close(in);

  std::string local;
  std::string central = directory;
  uint32_t offset = directoryOffset;
  for (size_t i = 0; i < pictures.size(); ++i) {
    Picture picture;
    picture.name = "word/media/floor" + std::to_string(i + 1) + ".png";
    picture.bytes = readFile(pictures[i]);
    picture.crc = static_cast<uint32_t>(libdeflate_crc32(0, picture.bytes.data(), picture.bytes.size()));
    const auto length = static_cast<uint32_t>(picture.bytes.size());
    local.clear();
    put32(local, 0x04034b50);
    put16(local, 20);
    put16(local, 0);
    put16(local, 0);  // stored
    put16(local, 0);
    put16(local, 0x21);
    put32(local, picture.crc);
    put32(local, length);
    put32(local, length);
    put16(local, static_cast<uint32_t>(picture.name.size()));
    put16(local, 0);
    local += picture.name;
    writeAll(out, local.data(), local.size(), outPath);
    writeAll(out, picture.bytes.data(), picture.bytes.size(), outPath);

    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, picture.crc);
    put32(central, length);
    put32(central, length);
    put16(central, static_cast<uint32_t>(picture.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += picture.name;
    offset += static_cast<uint32_t>(local.size() + picture.bytes.size());
  }
  std::string record;
  put32(record, 0x06054b50);
  put16(record, 0);
  put16(record, 0);
  put16(record, static_cast<uint32_t>(count + pictures.size()));
  put16(record, static_cast<uint32_t>(count + pictures.size()));
  put32(record, static_cast<uint32_t>(central.size()));
  put32(record, offset);
  put16(record, 0);
  central += record;
  writeAll(out, central.data(), central.size(), outPath);
  if (::fsync(out) != 0) fail("fsync " + outPath);
  if (::close(out) != 0) fail("close " + outPath);
  if (::rename(outPath.c_str(), finalPath.c_str()) != 0) fail("rename " + finalPath);
  int folder = ::open(outdir.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder < 0) fail("open " + outdir);
  if (::fsync(folder) != 0) fail("fsync " + outdir);
  ::close(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor OUTDIR LIST\n");
    return 2;
  }
  std::ifstream list(argv[2]);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string document, picture;
    std::getline(fields, document, '\t');
    std::vector<std::string> pictures;
    while (std::getline(fields, picture, '\t')) pictures.push_back(picture);
    fillDocument(document, pictures, argv[1]);
  }
  return 0;
}
