/*
 * Shows help pages built into the program in a single text browser window. Page loads and clicked
 * links both pass through isLoadable, so only qrc addresses are read; a clicked web or mail link
 * goes to Workspace instead, and other clicks do nothing. showHelp makes the window when none is
 * open and otherwise points the existing one at the new page.
 */
#include "platform/services/HelpViewer.h"

#include "platform/services/Workspace.h"

#include <QAction>
#include <QFile>
#include <QPointer>

namespace platform {

namespace {
const QString kHelpIndex = QStringLiteral("qrc:/help/index.html");

// QFile names a resource ":/help/index.html" where its URL is "qrc:/help/index.html"; the path
// already brings the slash.
QString resourcePath(const QUrl &url)
{
    return QLatin1Char(':') + url.path();
}
}  // namespace

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // With both switched off a click only emits anchorClicked, which leaves the choice of target
    // to follow.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::follow);
}

bool HelpBrowser::isLoadable(const QUrl &url)
{
    return url.scheme() == QLatin1String("qrc") && !url.path().contains(QLatin1String(".."));
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    // Relative names were resolved against the page's own resource address by the document.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    if (!isLoadable(url))
        return {};
    QFile file(resourcePath(url));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The document takes its text kinds as a string; pictures go back as encoded bytes for it to
    // decode.
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource ||
        type == QTextDocument::MarkdownResource)
        return QString::fromUtf8(bytes);
    return bytes;
}

void HelpBrowser::follow(const QUrl &link)
{
    const QUrl url = link.isRelative() ? source().resolved(link) : link;
    if (isLoadable(url)) {
        setSource(url);
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        Workspace::openSafely(url);
}

QUrl helpIndexURL()
{
    return QUrl(kHelpIndex);
}

int registerHelpBook(const QUrl &index)
{
    if (!HelpBrowser::isLoadable(index) || !QFile::exists(resourcePath(index)))
        return -43;
    return 0;
}

HelpBrowser *showHelp(const QUrl &page)
{
    // Turns null when WA_DeleteOnClose destroys the window, so the next call builds a new one
    // instead of using a dangling pointer.
    static QPointer<HelpBrowser> window;
    if (!window) {
        window = new HelpBrowser;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Vellowick Library Help"));
        window->resize(640, 520);
        // A window of its own, outside the library window whose menus hold Close: it answers
        // the key itself.
        auto *close = new QAction(window);
        close->setShortcuts(QKeySequence::Close);
        close->setShortcutContext(Qt::WindowShortcut);
        window->addAction(close);
        QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    }
    window->setSource(page.isEmpty() ? helpIndexURL() : page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace platform
