#include "details/LIDetailsInstallation.h"

#include "details/LIDetailLookupServices.h"
#include "details/LIDetailsWindowController.h"

namespace vl {

void installDetails(LIDocumentHooks &hooks)
{
    LIDetailLookupServices::install();
    LIDetailsWindowController::install(hooks);
}

}  // namespace vl
