#pragma once
// The higher layer of the planted tree: may include the lower one, which it links.
#include "low/a.h"
inline int HighValue() { return LowValue() + 1; }
