#include "cli/command_line.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "version.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory_reuse.h"

int main(int argc, char** argv) {
  imgfill::keepFreedMemoryForReuse();
  imgfill::initConsole();
  imgfill::installInterruptCleanup();
  return imgfill::runCommandLine(imgfill::utf8Arguments(argc, argv), IMGFILL_VERSION);
}
