#pragma once

namespace vl {
// Makes and registers by name every class of the catalogue model, then the item kinds' XML
// names. Called once at launch (and by the test main) before anything looks a class up by name.
void registerModelClasses();
}  // namespace vl
