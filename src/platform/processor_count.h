// The number of logical processors available to the process.
#pragma once

#include <cstdint>

namespace imgfill {

// The logical processors the process may run on (its affinity mask where the
// system has one), at least 1.
std::int64_t usableProcessorCount();

}  // namespace imgfill
