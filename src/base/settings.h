// The addresses of the outside services. They are fixed when the tool is
// built; the library reads them from here so that tests can point them at
// servers of their own.
#pragma once

#include <string>

namespace imgfill {

struct Settings {
  std::string legacyImageHost;  // older group-image host, lower case, no port
  std::string multimediaHost;   // multimedia download host, lower case, no port
  std::string rkeyEndpoint;     // https address of the access-key provider
};

// The settings in force. Empty until installSettings is called.
const Settings& currentSettings();

// REQUIRES: no other thread reads the settings while this runs (call it at
// start-up, or in a test before any download starts).
void installSettings(Settings settings);

}  // namespace imgfill
