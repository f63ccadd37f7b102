#pragma once
// TThing: a class sliced over two files; the second section names a file merged away.

class TThing {
 public:
  // ---- Reading (uThing.cpp) ---------------------------------------------------------------
  void Read();
  // ---- Writing (uThingWrite.cpp) ----------------------------------------------------------
  void Write();
};
