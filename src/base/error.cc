// Error is header-only; this file gives the module a translation unit.
#include "base/error.h"
