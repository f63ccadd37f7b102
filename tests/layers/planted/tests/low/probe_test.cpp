// Planted: a test of the lower layer including a folder its target does not link.
#include "high/b.h"
#include "low/a.h"
int Probe() { return HighValue() + LowValue(); }
