/*
 * Keeps the count of busy cores under the budget's lock, so that two threads cannot borrow the
 * same idle core.
 */
#include "run/cores.h"

void HoldCore(CoreBudget* budget) {
  std::lock_guard<std::mutex> hold(budget->lock);
  ++budget->busy;
}

unsigned BorrowCores(CoreBudget* budget, unsigned wanted) {
  std::lock_guard<std::mutex> hold(budget->lock);
  // HoldCore counts past `cores` unchecked; with 5 busy of 4, the comparison gives 0 where the
  // unsigned subtraction would wrap.
  unsigned idle = budget->busy < budget->cores ? budget->cores - budget->busy : 0;
  unsigned taken = wanted < idle ? wanted : idle;
  budget->busy += taken;
  return taken;
}

void ReturnCores(CoreBudget* budget, unsigned count) {
  std::lock_guard<std::mutex> hold(budget->lock);
  budget->busy -= count;
}
