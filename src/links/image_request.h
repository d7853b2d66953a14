// One image to obtain: the shared record of image acquisition.
#pragma once

#include <string>

namespace imgfill {

struct imageRequest {
  std::string Placeholder;    // the link exactly as written in the document
  std::string NormalizedURL;  // canonical absolute address, never with rkey
  bool NeedsRKey = false;     // the address is on the multimedia host
  std::string AppID;          // first value of the link's appid, decoded
};

}  // namespace imgfill
