/*
 * Sets the print hook to a lambda that unpacks a print request for printCatalogue, adding the
 * shared sort vocabulary and, at print time, the document's own print info.
 */
#include "shell/LICataloguePrinting.h"

#include "shell/LIDocumentHooks.h"
#include "shell/LISortVocabulary.h"
#include "shell/LibraryDocument.h"

#include "views/LIPrintingView.h"

void installCataloguePrinting()
{
    LIDocumentHooks &hooks = documentHooks();
    if (hooks.printCatalogue)
        return;
    hooks.printCatalogue = [](LibraryDocument &document, const LIPrintRequest &request) {
        printCatalogue(request.items, request.headingsSort, LISortVocabulary::shared(), document.printInfo(),
                       request.showPrintPanel, request.sheetWindow);
    };
}
