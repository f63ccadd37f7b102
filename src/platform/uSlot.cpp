#include "platform/uSlot.h"

#include <algorithm>

namespace qrv {

namespace {

struct TSlotTable {
  TMutex m;
  std::vector<const ISlot*> slots QRV_GUARDED_BY(m);
};

// Made on first use: slots of several libraries are made at their load, in any order.
TSlotTable& Table() {
  static TSlotTable* table = new TSlotTable;  // never destroyed: slots leave it at exit
  return *table;
}

}  // namespace

ISlot::ISlot() {
  TSlotTable& t = Table();
  TLockGuard lock(t.m);
  t.slots.push_back(this);
}

ISlot::~ISlot() {
  TSlotTable& t = Table();
  TLockGuard lock(t.m);
  t.slots.erase(std::remove(t.slots.begin(), t.slots.end(), this), t.slots.end());
}

std::vector<const ISlot*> AllSlots() {
  TSlotTable& t = Table();
  TLockGuard lock(t.m);
  return t.slots;
}

}  // namespace qrv
