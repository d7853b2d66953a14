// The appids that decide where a picture is fetched and with which key.
#pragma once

#include <string_view>

namespace imgfill {

// The one appid whose pictures take the group key.
inline constexpr std::string_view groupAppID = "1407";
// The other appid whose pictures live on the multimedia host.
inline constexpr std::string_view privateAppID = "1406";

// True exactly for "1406" and "1407", byte for byte: links of the older
// host with such an appid are fetched from the multimedia host.
constexpr bool isNewMediaAppID(std::string_view appid) {
  return appid == privateAppID || appid == groupAppID;
}

// Whether requests of `appid` take the group key: exactly "1407".
constexpr bool isGroupAppID(std::string_view appid) { return appid == groupAppID; }

}  // namespace imgfill
