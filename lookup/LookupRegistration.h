#pragma once

namespace vl {
// Makes and registers by name every class of the product lookup (the shop servers included).
void registerLookupClasses();
}  // namespace vl
