#pragma once
// The lower layer of the planted tree: includes nothing of another folder.
inline int LowValue() { return 1; }
