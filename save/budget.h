// The save budget under the saves' own names. The class and its limit live in
// vm/save_budget.h, below every library that walks script values into a file,
// so that all of them hold themselves to the one budget.
#pragma once

#include "vm/save_budget.h"

namespace save {

using vm::kMaxSaveBuildBytes;
using vm::SaveBudget;

}  // namespace save
