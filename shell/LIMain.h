#pragma once

namespace vl {
// The program: defaults and their first-run pass, the instance check, the application object and
// the launch, the item links of the command line, the event loop, and the closing path.
// The classes must be registered before.
int shellMain(int argc, char **argv);
}  // namespace vl
