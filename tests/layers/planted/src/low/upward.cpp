// Planted: a lower layer reaching up.
#include "high/b.h"
int Upward() { return HighValue(); }
