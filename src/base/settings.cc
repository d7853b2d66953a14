/*
 * Holds one process-wide Settings, empty until installed; references handed out earlier see a
 * later install's values.
 */
#include "base/settings.h"

#include <utility>

namespace imgfill {
namespace {
Settings& settingsStorage() {
  static Settings settings;
  return settings;
}
}  // namespace

const Settings& currentSettings() { return settingsStorage(); }

void installSettings(Settings settings) { settingsStorage() = std::move(settings); }

}  // namespace imgfill
