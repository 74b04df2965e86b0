#include "shell/ShellRegistration.h"

#include "shell/LIApplication.h"
#include "shell/LIDocumentController.h"
#include "shell/LIItemListControllers.h"
#include "shell/LibraryDocument.h"

namespace vl {

void registerShellClasses()
{
    LIApplication::staticClassObject();
    LibraryDocument::staticClassObject();
    LIDocumentController::staticClassObject();
    CategoryItemsArrayController::staticClassObject();
    ItemsMuxingArrayController::staticClassObject();
    ItemsSearchingArrayController::staticClassObject();
    registerItemSortComparisons();
}

}  // namespace vl
