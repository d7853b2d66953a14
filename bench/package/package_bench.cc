// Timings of the package layer, run by hand (bench/package/run.sh):
//
//   package_bench roundtrip IN OUT [PICTURE N]
//       open IN, add N pictures of the file PICTURE, save to OUT, verify OUT;
//       prints the seconds of each step.
//   package_bench pugixml XML [ROUNDS]
//       pugixml alone: parse the file and print it to memory; best of ROUNDS.
//   package_bench ours XML [ROUNDS]
//       our parse options and writer on the same file; best of ROUNDS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "package/document.h"
#include "package/xml_memory.h"
#include "zip/crc32.h"
#include "zip/file_io.h"
#include "package/xml_parse.h"
#include "package/xml_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

int roundtrip(int argc, char** argv) {
  if (argc < 4) return 2;
  auto start = Clock::now();
  auto opened = imgfill::docx::Document::open(argv[2]);
  if (!opened) {
    std::cerr << opened.error().message() << "\n";
    return 1;
  }
  double openSeconds = secondsSince(start);

  start = Clock::now();
  int pictures = argc >= 6 ? std::atoi(argv[5]) : 0;
  pugi::xml_node paragraph = (*opened)->body().child("w:p");
  // The picture's bytes read and summed once, as the run's picture step
  // does, then placed `pictures` times.
  auto media = std::make_shared<imgfill::docx::MediaBytes>();
  if (pictures > 0) {
    auto bytes = imgfill::zip::readWholeFile(argv[4]);
    if (!bytes) {
      std::cerr << bytes.error().message() << "\n";
      return 1;
    }
    media->crc = imgfill::zip::crc32(bytes->view());
    media->bytes = std::move(*bytes);
  }
  const std::string extension = std::filesystem::path(argv[4]).extension().string();
  for (int i = 0; i < pictures; ++i) {
    auto added = (*opened)->addPicture(paragraph, media, extension, 2.0, 1.5);
    if (!added) {
      std::cerr << added.error().message() << "\n";
      return 1;
    }
  }
  double addSeconds = secondsSince(start);

  start = Clock::now();
  auto saved = (*opened)->save(argv[3]);
  if (!saved) {
    std::cerr << saved.error().message() << "\n";
    return 1;
  }
  double saveSeconds = secondsSince(start);
  opened->reset();

  start = Clock::now();
  auto verified = imgfill::docx::verifyDocument(argv[3]);
  if (!verified) {
    std::cerr << verified.error().message() << "\n";
    return 1;
  }
  double verifySeconds = secondsSince(start);
  std::printf("open %.3f add %.3f save %.3f verify %.3f\n", openSeconds, addSeconds, saveSeconds, verifySeconds);
  return 0;
}

int xml(int argc, char** argv, bool ours) {
  if (argc < 3) return 2;
  std::string bytes = readAll(argv[2]);
  int rounds = argc >= 4 ? std::atoi(argv[3]) : 10;
  // As opening a document does; both libraries' runs allocate the same way.
  imgfill::docx::useHeapAwareXmlMemory();
  double best = 1e9;
  std::size_t written = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (ours) {
      imgfill::docx::XmlBudget budget;
      auto parsed = imgfill::docx::parsePart("bench", bytes, budget);
      if (!parsed) return 1;
      written = imgfill::docx::writeXml(**parsed).size();
    } else {
      pugi::xml_document doc;
      if (!doc.load_buffer(bytes.data(), bytes.size())) return 1;
      StringWriter writer;
      doc.save(writer, "", pugi::format_raw);
      written = writer.out.size();
    }
    best = std::min(best, secondsSince(start));
  }
  std::printf("%.4f %zu\n", best, written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "roundtrip") return roundtrip(argc, argv);
  if (mode == "pugixml") return xml(argc, argv, false);
  if (mode == "ours") return xml(argc, argv, true);
  std::fprintf(stderr, "usage: package_bench roundtrip|pugixml|ours ...\n");
  return 2;
}
