// The addresses of the outside services. They are fixed when the tool is
// built; the run hands them to the layers that need them, so that tests can
// point those layers at servers of their own.
#pragma once

#include <string>

namespace imgfill {

struct Settings {
  std::string legacyImageHost;  // older group-image host, lower case, no port
  std::string multimediaHost;   // multimedia download host, lower case, no port
  std::string rkeyEndpoint;     // https address of the access-key provider
};

}  // namespace imgfill
