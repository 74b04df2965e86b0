#pragma once

// A library document with its window loaded and shown (offscreen), and the window's parts.

#include "DocumentFixture.h"

#include "shell/LIDocumentHooks.h"
#include "shell/LIWindowParts.h"

#include "platform/appkit/Document.h"

#include <QCoreApplication>

class WindowFixture : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        registerLibraryDocumentWindow();
        savedHooks = documentHooks();
        // The start-library sheet belongs to the import controller; here it is only recorded.
        documentHooks().showStartLibrarySheet = [this](LibraryDocument &, QWidget *) { ++startSheets; };
    }
    void TearDown() override
    {
        DocumentFixture::TearDown();
        documentHooks() = savedHooks;
    }

    // Loads and shows the document's window (running the set-up).
    QWidget *openWindow()
    {
        if (document->windowControllers().empty())
            document->makeWindowControllers();
        QWidget *window = document->windowControllers().front()->window();
        QCoreApplication::processEvents();
        return window;
    }
    const LIWindowParts &parts() const { return *document->windowParts(); }

    // The document closed and a new one made on the same library folder, as a relaunch would.
    void relaunch()
    {
        document->close();
        document.reset();
        LILibrary::flushSharedLibraryReference();
        document = LibraryDocument::create();
        library = document->library();
    }

    LIDocumentHooks savedHooks;
    int startSheets = 0;
};
