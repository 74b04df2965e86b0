#pragma once

// The program's document controller: which library document receives work from outside, and
// item links (a URL of the program's scheme, or an item's metadata file) turned into showing
// that item in the library window. Made by the launch before any document. Main thread.

#include "platform/appkit/Document.h"

#include <QString>

class LibraryDocument;

class LIDocumentController : public platform::DocumentController {
    VQ_OBJECT(LIDocumentController, platform::DocumentController, platform::ClassDescriptor)
public:
    LIDocumentController();
    ~LIDocumentController() override;

    // Installs a new one as the shared document controller and answers it.
    static LIDocumentController &install();
    // The installed one, else null.
    static LIDocumentController *shared();

    // The current document when there is one; else the first open one, after making one as
    // "New" does when none is open.
    LibraryDocument *currentOrMostRecentDocument();
    // The first open library document, else null.
    LibraryDocument *libraryDocument() const;

    // An item link from its raw text (a URL parser would lower-case an "X" or a UUID in the
    // host): the library document shows the items it names and comes to the front. Answers
    // the document (null when none is open); found tells whether any item was named.
    LibraryDocument *openItemLink(const QString &raw, bool display, bool *found = nullptr);
    // Item links as above; any other URL the ordinary way.
    platform::DocumentOpenResult openDocumentWithContentsOfURL(const QUrl &url, bool display) override;

    // Fills the launch hooks that make the controller, the library document and its window,
    // open links, raise the window and close the documents.
    static void installLaunchHooks();
};
