#include "shell/ShellRegistration.h"

#include "shell/LIApplication.h"
#include "shell/LIDocumentController.h"
#include "shell/LIItemListControllers.h"
#include "shell/LibraryDocument.h"

#include "exchange/LIBarcodeSpider.h"
#include "exchange/LITabDelimitedExporter.h"
#include "exchange/LITabDelimitedImporter.h"
#include "shell/LIDocumentHooks.h"

namespace {

// The document's text import and export read and write through the exchange folder.
void installTextExchangeHooks()
{
    LIDocumentHooks &hooks = documentHooks();
    if (!hooks.mediaItemsForTabDelimitedFile)
        hooks.mediaItemsForTabDelimitedFile = &LITabDelimitedImporter::mediaItemsForTabDelimitedFile;
    if (!hooks.barcodesInFile)
        hooks.barcodesInFile = [](const QString &path) { return LIBarcodeSpider(path).barcodes(); };
    if (!hooks.exportTabDelimited)
        hooks.exportTabDelimited = [](const std::vector<std::shared_ptr<LIMedia>> &items, const QString &path) {
            LITabDelimitedExporter exporter;
            exporter.setItems(items);
            QString error;
            if (exporter.exportToPath(path, &error))
                return QString();
            return error.isEmpty() ? QStringLiteral("The file could not be written.") : error;
        };
}

}  // namespace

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
    installTextExchangeHooks();
}

}  // namespace vl
