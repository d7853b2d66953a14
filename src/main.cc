#include "cli/command_line.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "version.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory_reuse.h"

int main(int argc, char** argv) {
  // The allocator keeps freed memory and grows the heap in huge pages.
  // Paired warm runs of bench/whole (A B A B, medians of 11 to 15 pairs, a
  // 15-CPU machine that others shared), each without against with: without
  // either, *many* (200 documents) takes 1.17 to 1.29x the wall time and
  // 1.31 to 1.33x the CPU time; with the freed memory kept but without huge
  // pages, *large* takes 1.11 to 1.20x the CPU time (1.06 to 1.15x the wall
  // time) and *many* is unchanged. The other inputs moved by less than 5 %;
  // bench/many's 50,000 placeholders took 1.11 to 1.14x without either. The
  // first 4 MiB of the heap keep small pages: a warm run of *small* took
  // 0.95x the time, *large* 1.015x (noise).
  imgfill::keepFreedMemoryForReuse();
  imgfill::initConsole();
  imgfill::installInterruptCleanup();
  return imgfill::runCommandLine(imgfill::utf8Arguments(argc, argv), IMGFILL_VERSION);
}
