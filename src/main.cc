#include "base/settings.h"
#include "build_settings.h"
#include "cli/command_line.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "version.h"
#include "platform/interrupt_cleanup.h"

int main(int argc, char** argv) {
  imgfill::initConsole();
  imgfill::installInterruptCleanup();
  imgfill::installSettings({IMGFILL_LEGACY_IMAGE_HOST, IMGFILL_MULTIMEDIA_HOST, IMGFILL_RKEY_ENDPOINT});
  return imgfill::runCommandLine(imgfill::utf8Arguments(argc, argv), IMGFILL_VERSION);
}
