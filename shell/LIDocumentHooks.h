#pragma once

// The library document's calls into subsystems that build on the shell: reading and writing
// tab-delimited text, finding barcodes in a file, the import sheets, the previous version's
// items, the printed catalogue, the details window and the detail pane. Each defaults to
// doing nothing (the export answers that it cannot write, so a missing writer never passes
// for success); the subsystem that owns the step fills it in at launch, tests with fakes.

#include "platform/foundation/SortDescriptor.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LibraryDocument;
class LILibrary;
class LIMedia;
class QWidget;

namespace platform {
class WindowController;
}

// What the printed catalogue is made from.
struct LIPrintRequest {
    QSizeF pageSize;  // the paper less the margins, in points
    std::vector<std::shared_ptr<LIMedia>> items;
    std::optional<platform::SortDescriptor> headingsSort;
    bool showPrintPanel = false;
    QWidget *sheetWindow = nullptr;
};

struct LIDocumentHooks {
    // The items a tab-delimited file describes (belonging to no library); none when it is not one.
    std::function<std::vector<std::shared_ptr<LIMedia>>(const QString &path)> mediaItemsForTabDelimitedFile;
    // The product codes found anywhere in a file.
    std::function<QStringList(const QString &path)> barcodesInFile;
    // Writes the items as tab-delimited text; answers an error text, empty on success.
    std::function<QString(const std::vector<std::shared_ptr<LIMedia>> &items, const QString &path)> exportTabDelimited;
    // The import-from-other-applications sheet and the start-library sheet on the window.
    std::function<void(LibraryDocument &document, QWidget *sheetWindow)> showImportFromApplicationsSheet;
    std::function<void(LibraryDocument &document, QWidget *sheetWindow)> showStartLibrarySheet;
    // The previous version's items, when its files exist.
    std::function<std::vector<std::shared_ptr<LIMedia>>(LILibrary &library)> versionTwoMedia;
    // Prints the catalogue.
    std::function<void(LibraryDocument &document, const LIPrintRequest &request)> printCatalogue;
    // A details window controller for the item (null: none is shown). Default: a plain window.
    std::function<std::shared_ptr<platform::WindowController>(LibraryDocument &document,
                                                              const std::shared_ptr<LIMedia> &item)>
        makeDetailsWindowController;
    // The detail pane: edit the title field; show a tab.
    std::function<void(LibraryDocument &document)> editTitleField;
    std::function<void(LibraryDocument &document, int tabIndex)> takeDetailTabIndex;
};

LIDocumentHooks &documentHooks();
