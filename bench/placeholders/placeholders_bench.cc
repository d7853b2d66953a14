// Timings of the placeholder scanner, run by hand:
//
//   placeholders_bench [PARAGRAPHS]
//
// Scans bodies of PARAGRAPHS, 2x and 4x as many paragraphs (each with plain
// runs, a run with two placeholders and a hyperlink) as the default does, in
// one walk that also counts the hyperlinks' placeholders, and run texts made of
// many openings without a closing bracket, the hardest text for a pattern
// engine. With a new link in every paragraph the set of seen links outgrows
// the caches, which shows in the ratios. Prints the best of five rounds and the ratio to the smallest size:
// a linear scan gives ratios near 2 and 4.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "placeholders/scanner.h"

namespace {

using Clock = std::chrono::steady_clock;

double bestOfFive(const auto& work) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// `distinctEvery`: the second placeholder of paragraph i links to
// b(i % distinctEvery), so the number of distinct links grows with the body
// or stays put.
void buildBody(pugi::xml_document& doc, int paragraphs, int distinctEvery) {
  pugi::xml_node root = doc.append_child("w:document");
  // Names are matched by namespace: without the declaration nothing is text.
  root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  pugi::xml_node body = root.append_child("w:body");
  for (int i = 0; i < paragraphs; ++i) {
    pugi::xml_node p = body.append_child("w:p");
    p.append_child("w:pPr").append_child("w:jc").append_attribute("w:val").set_value("left");
    for (int r = 0; r < 3; ++r) {
      p.append_child("w:r").append_child("w:t").text().set("Some ordinary words of a report, 一些普通的文字。");
    }
    const std::string text = "前文[图:https://img.example/" + std::to_string(i % 500) + ".png]中间[图:b" +
                             std::to_string(i % distinctEvery) + "]后文";
    p.append_child("w:r").append_child("w:t").text().set(text.c_str());
    p.append_child("w:hyperlink").append_child("w:r").append_child("w:t").text().set("[图:not-searched]");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int base = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (base <= 0) return 2;

  double first = 0;
  for (const bool growing : {false, true}) {
    std::printf("body scan, %s (paragraphs, seconds, ratio, links)\n",
                growing ? "a new link in every paragraph" : "links repeat");
    for (int factor : {1, 2, 4}) {
      pugi::xml_document doc;
      buildBody(doc, base * factor, growing ? base * factor : 7);
      const pugi::xml_node root = doc.document_element();
      std::size_t links = 0;
      const double seconds = bestOfFive(
          [&] { links = imgfill::collectPlaceholders({root}, imgfill::ScanReach::BodyRuns).urls.size(); });
      if (factor == 1) first = seconds;
      std::printf("  %8d  %.4f  %.2f  %zu\n", base * factor, seconds, seconds / first, links);
    }
  }

  std::printf("unclosed openings in one run text (bytes, seconds, ratio)\n");
  for (int factor : {1, 2, 4}) {
    std::string text;
    for (int i = 0; i < base * factor; ++i) text += "[图:a ";
    std::size_t found = 0;
    const double seconds = bestOfFive([&] { found = imgfill::findPlaceholders(text).size(); });
    if (factor == 1) first = seconds;
    std::printf("  %8zu  %.4f  %.2f  (%zu found)\n", text.size(), seconds, seconds / first, found);
  }
  return 0;
}
