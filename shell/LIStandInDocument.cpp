/*
 * Opens the library in a list window and ties it to the program's launch and shutdown. One launch
 * hook builds the document held in g_document; the others test that pointer first, since it is
 * null before a document is made and after closing. Each row carries its item's identifier string,
 * which is how a parsed link finds its row again. The save goes through close, reached from the
 * closing hook or the destructor.
 */
#include "shell/LIStandInDocument.h"

#include "shell/LIItemLinks.h"
#include "shell/LILaunchHooks.h"

#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UndoManager.h"

#include <QListWidget>

namespace {
std::unique_ptr<LIStandInDocument> g_document;
}

LIStandInDocument::LIStandInDocument()
{
    m_library = LILibrary::initFromPath(platform::paths::libraryFolder(), std::make_shared<platform::UndoManager>());
    m_list = std::make_unique<QListWidget>();
    m_list->setWindowTitle(QStringLiteral("Vellowick Library"));
    m_list->resize(480, 600);
    reload();
    m_list->show();
}

LIStandInDocument::~LIStandInDocument()
{
    close();
}

QWidget *LIStandInDocument::window() const
{
    return m_list.get();
}

void LIStandInDocument::reload()
{
    m_list->clear();
    if (!m_library)
        return;
    for (const auto &item : m_library->items()) {
        // Passing the list as parent inserts the row and gives the list ownership, so clear frees
        // it on the next reload.
        auto *row = new QListWidgetItem(item->bestKnownTitleWithMediumType(), m_list.get());
        row->setData(Qt::UserRole, item->identifierString());
    }
}

bool LIStandInDocument::openItemLink(const QString &raw)
{
    const std::optional<LIItemLinks::Link> link = LIItemLinks::parse(raw);
    if (!link || !m_library)
        return false;
    std::shared_ptr<LIMedia> item;
    if (link->isUUID) {
        item = m_library->mediaWithIdentifier(platform::Uuid::fromString(link->identifier));
    } else if (auto matches = m_library->mediaMatchingNumericIdentifierString(link->identifier);
               matches && !matches->empty()) {
        // A numeric identifier can match several items; the first match wins.
        item = matches->front();
    }
    if (!item)
        return false;
    // The library alone decides the result: an item without a row leaves the selection as it was
    // and still answers true.
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(Qt::UserRole).toString() == item->identifierString()) {
            m_list->setCurrentRow(row);
            break;
        }
    return true;
}

void LIStandInDocument::close()
{
    if (m_closed || !m_library)
        return;
    // The closing hook gets here twice, directly and again through the destructor when g_document
    // is reset; the flag keeps that to one save.
    m_closed = true;
    m_library->writeDataForClosing();
}

LIStandInDocument *LIStandInDocument::current()
{
    return g_document.get();
}

void LIStandInDocument::installLaunchHooks()
{
    LILaunchHooks &hooks = launchHooks();
    hooks.newDocument = [] { g_document = std::make_unique<LIStandInDocument>(); };
    hooks.openItemLink = [](const QString &link) { return g_document && g_document->openItemLink(link); };
    hooks.raiseLibraryWindow = [] {
        if (g_document && g_document->window()) {
            g_document->window()->show();
            g_document->window()->raise();
            g_document->window()->activateWindow();
        }
    };
    hooks.closeDocuments = [] {
        if (g_document)
            g_document->close();
        g_document.reset();
    };
}
