#pragma once

// Every folder's class registration, in launch order. A folder with classes that are looked up by
// name adds its function here; the test main calls the ones its program links.
#include "lookup/LookupRegistration.h"
#include "model/ModelRegistration.h"
#include "views/ViewsRegistration.h"

namespace vl {
inline void registerAllClasses()
{
    registerModelClasses();
    registerLookupClasses();
    registerViewsClasses();
}
}  // namespace vl
