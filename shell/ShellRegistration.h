#pragma once

namespace vl {
// Makes and registers by name the classes of the application shell.
void registerShellClasses();
}  // namespace vl
