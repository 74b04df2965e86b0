#include "shell/ShellRegistration.h"

#include "shell/LIApplication.h"

namespace vl {

void registerShellClasses()
{
    LIApplication::staticClassObject();
}

}  // namespace vl
