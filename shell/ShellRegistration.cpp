/*
 * Readies the application shell: it has the shell's classes registered and fills the hooks through
 * which a library document reaches text import, text export and the import sheets. The hooks sit
 * in one shared object, and a hook that already has a value is left as it is, so one set
 * beforehand survives registration. Both sheet hooks go through a map of import controllers keyed
 * by document, which is swept of dead documents on each request.
 */
#include "shell/ShellRegistration.h"

#include "shell/LIApplication.h"
#include "shell/LIDocumentController.h"
#include "shell/LIItemListControllers.h"
#include "shell/LibraryDocument.h"

#include "exchange/LIBarcodeSpider.h"
#include "exchange/LIImportFromApplicationsWindowController.h"
#include "exchange/LITabDelimitedExporter.h"
#include "exchange/LITabDelimitedImporter.h"
#include "shell/LIDocumentHooks.h"
#include "model/LILibrary.h"

#include <map>

namespace {

// The import controller's way into a library document.
class DocumentImportTarget : public LIImportDocument {
public:
    explicit DocumentImportTarget(LibraryDocument *document) : m_document(document) {}
    LILibrary *library() override { return m_document->library(); }
    void addItemsFromFilesAtPaths(const QStringList &paths) override { m_document->addItemsFromFilesAtPaths(paths); }
    void resetLibrary() override { m_document->resetLibrary(); }

private:
    LibraryDocument *m_document;
};

// One import controller per document, made on first use of either sheet and kept while the
// document lives.
LIImportFromApplicationsWindowController &importController(LibraryDocument &document)
{
    // The map's key is a bare address, which cannot tell whether the document still lives; the
    // weak pointer can.
    struct Entry {
        std::weak_ptr<platform::Object> document;
        std::unique_ptr<LIImportFromApplicationsWindowController> controller;
    };
    static auto *controllers = new std::map<const LibraryDocument *, Entry>;
    // Swept before the lookup: a new document may be allocated at the address of a destroyed one
    // and would otherwise be handed that one's controller.
    for (auto it = controllers->begin(); it != controllers->end();)
        it = it->second.document.expired() ? controllers->erase(it) : std::next(it);
    Entry &entry = (*controllers)[&document];
    if (!entry.controller) {
        // Works only for a document owned by a shared_ptr; for another the weak pointer is empty,
        // counts as expired, and the entry goes at the next request.
        entry.document = document.weak_from_this();
        // The answer lasts until the next ask.
        static std::unique_ptr<DocumentImportTarget> target;
        entry.controller =
            std::make_unique<LIImportFromApplicationsWindowController>([&document]() -> LIImportDocument * {
                // Looked up at each ask, so the import goes to the document that is current then;
                // the captured one serves only while there is no document controller.
                LibraryDocument *current = LIDocumentController::shared()
                    ? LIDocumentController::shared()->currentOrMostRecentDocument()
                    : &document;
                if (!current)
                    return nullptr;
                // One static holder serves the controllers of all documents, so an ask through one
                // of them destroys the target handed out before.
                target = std::make_unique<DocumentImportTarget>(current);
                return target.get();
            });
    }
    return *entry.controller;
}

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
            // An empty string tells the caller that the export worked, so a failure without a text
            // of its own must be given one.
            if (exporter.exportToPath(path, &error))
                return QString();
            return error.isEmpty() ? QStringLiteral("The file could not be written.") : error;
        };
    if (!hooks.versionTwoMedia)
        hooks.versionTwoMedia = [](LILibrary &) {
            return LILibrary::versionTwoMedia().value_or(std::vector<std::shared_ptr<LIMedia>>());
        };
    if (!hooks.showImportFromApplicationsSheet)
        hooks.showImportFromApplicationsSheet = [](LibraryDocument &document, QWidget *window) {
            importController(document).markDisplayForCompetitorImportSheetAttachedToWindow(window);
        };
    if (!hooks.showStartLibrarySheet)
        hooks.showStartLibrarySheet = [](LibraryDocument &document, QWidget *window) {
            importController(document).markDisplayForStartLibrarySheetAttachedToWindow(window);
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
