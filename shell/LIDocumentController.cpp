/*
 * Holds the program's document controller, picks the library document that outside work goes to,
 * and resolves item links into items shown there. The controller handed to the platform is
 * mirrored in g_shared, which stays null until install() runs; the hooks filled by
 * installLaunchHooks test for that before they use it. Links arrive through the openItemLink hook
 * or through openDocumentWithContentsOfURL, and both end in openItemLink.
 */
#include "shell/LIDocumentController.h"

#include "shell/LIItemLinks.h"
#include "shell/LILaunchHooks.h"
#include "shell/LIWindowLocalizer.h"
#include "shell/LibraryDocument.h"

#include "model/LILibrary.h"
#include "model/LIMedia.h"

#include <QWidget>

VQ_DEFINE_CLASS(LIDocumentController)

namespace {
LIDocumentController *g_shared = nullptr;
}

LIDocumentController::LIDocumentController()
{
    registerDocumentType(QStringLiteral("LibraryDocument"), {}, [] { return LibraryDocument::create(); });
}

LIDocumentController::~LIDocumentController()
{
    // A replaced controller may be destroyed after its successor is installed, so it clears the
    // pointer only while it is still the one installed.
    if (g_shared == this)
        g_shared = nullptr;
}

LIDocumentController &LIDocumentController::install()
{
    auto controller = std::make_shared<LIDocumentController>();
    platform::DocumentController::setShared(controller);
    g_shared = controller.get();
    return *controller;
}

LIDocumentController *LIDocumentController::shared()
{
    return g_shared;
}

LibraryDocument *LIDocumentController::libraryDocument() const
{
    for (const auto &document : documents())
        if (auto *library = dynamic_cast<LibraryDocument *>(document.get()))
            return library;
    return nullptr;
}

LibraryDocument *LIDocumentController::currentOrMostRecentDocument()
{
    if (auto *current = dynamic_cast<LibraryDocument *>(currentDocument()))
        return current;
    // A document is made only when none of any kind is open. The result can still be null, when
    // the open ones are not library documents, so callers test it.
    if (documents().empty())
        openUntitledDocumentAndDisplay(true);
    return libraryDocument();
}

LibraryDocument *LIDocumentController::openItemLink(const QString &raw, bool display, bool *found)
{
    if (found)
        *found = false;
    const std::optional<LIItemLinks::Link> link = LIItemLinks::parse(raw);
    LibraryDocument *document = libraryDocument();
    if (!link || !document || !document->library())
        return document;
    LILibrary *library = document->library();
    std::vector<std::shared_ptr<LIMedia>> items;
    if (link->isUUID)
        if (auto item = library->mediaWithIdentifier(platform::Uuid::fromString(link->identifier)))
            items.push_back(std::move(item));
    // A UUID that names no item falls through to here as well, and its text is then tried as a
    // numeric identifier.
    if (items.empty())
        if (auto matches = library->mediaMatchingNumericIdentifierString(link->identifier))
            items = *matches;
    document->showItems(items);
    if (display)
        document->showWindows();
    if (found)
        *found = !items.empty();
    return document;
}

platform::DocumentOpenResult LIDocumentController::openDocumentWithContentsOfURL(const QUrl &url, bool display)
{
    const QString raw = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    if (!LIItemLinks::parse(raw))
        return DocumentController::openDocumentWithContentsOfURL(url, display);
    // A recognised link never reaches the base class: with no library document open, the result
    // simply stays empty.
    platform::DocumentOpenResult result;
    if (LibraryDocument *document = openItemLink(raw, display))
        result.document = std::static_pointer_cast<platform::Document>(document->shared_from_this());
    return result;
}

void LIDocumentController::installLaunchHooks()
{
    registerLibraryDocumentWindow();
    LILaunchHooks &hooks = launchHooks();
    hooks.makeDocumentController = [] {
        LIWindowLocalizer::install();
        install();
    };
    hooks.newDocument = [] {
        if (!shared())
            install();
        LibraryDocument::setClosingQuitsApplication(true);
        shared()->openUntitledDocumentAndDisplay(true);
    };
    hooks.openItemLink = [](const QString &link) {
        bool found = false;
        return shared() && shared()->openItemLink(link, true, &found) && found;
    };
    hooks.raiseLibraryWindow = [] {
        if (LibraryDocument *document = shared() ? shared()->libraryDocument() : nullptr)
            if (QWidget *window = document->documentWindow()) {
                window->show();
                window->raise();
                window->activateWindow();
            }
    };
    hooks.closeDocuments = [] {
        if (!shared())
            return;
        // Walks a copy of the list, since a closing document may take itself out of the
        // controller's own list in the middle of the loop.
        for (const auto &document : std::vector<std::shared_ptr<platform::Document>>(shared()->documents()))
            document->close();
    };
    hooks.scannerSawString = [](const QString &code) {
        // A scan with no document open makes one first, where raising the window would do nothing.
        if (LibraryDocument *document = shared() ? shared()->currentOrMostRecentDocument() : nullptr)
            document->scannerSawString(code);
    };
}
