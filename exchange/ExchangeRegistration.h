#pragma once

namespace vl {
// The exchange classes, and the loan calendar's hooks into the library.
void registerExchangeClasses();
}  // namespace vl
