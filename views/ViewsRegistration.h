#pragma once

namespace vl {
// Makes and registers by name every class of the views that window resources name (the
// formatters), and registers the value transformers under their class names. Called once at
// launch (and by the test main).
void registerViewsClasses();
}  // namespace vl
