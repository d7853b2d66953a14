// The options of the tool and how their values become run Options.
#pragma once

#include <vector>

#include "cli/flag_set.h"
#include "run/options.h"

namespace imgfill::cli {

// The options with their kinds, defaults and help texts, in the order they
// are registered (the usage listing sorts them itself).
const std::vector<FlagDefinition>& optionTable();

// The run options from the values read, unchecked: normalisation is the
// run's job. Threads is -threads when positive, else -workers when
// positive, else -threads as given.
Options optionsFromFlags(const FlagValues& values);

}  // namespace imgfill::cli
