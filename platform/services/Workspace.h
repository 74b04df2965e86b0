#pragma once

// Opening addresses and files with the desktop. Only web and mail addresses are handed on, and a
// local file only when it is not a program: an address stored in a catalogue (or arriving in a
// library file) must never start something.

#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens url; answers whether it was handed to the desktop.
    virtual bool openURL(const QUrl &url) = 0;

    // The workspace in use: the one installed, else nullptr (nothing opens).
    static Workspace *shared() { return slot(); }
    static void setShared(Workspace *workspace) { slot() = workspace; }

    // Whether url may be opened: http, https and mailto, or a local file that exists, is not
    // executable and is not a desktop entry.
    static bool isSafeToOpen(const QUrl &url)
    {
        if (!url.isValid())
            return false;
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return !url.host().isEmpty();
        if (scheme == QLatin1String("mailto"))
            return true;
        if (scheme != QLatin1String("file") || !url.isLocalFile())
            return false;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists() || info.isDir())
            return false;
        if (info.isExecutable())
            return false;
        if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
            return false;
        // A link could point at a program while looking like a document.
        if (info.isSymLink()) {
            const QFileInfo target(info.symLinkTarget());
            if (target.isExecutable() || target.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
                return false;
        }
        return true;
    }

    // Opens url through the shared workspace when it is safe to open.
    static bool openSafely(const QUrl &url)
    {
        Workspace *w = shared();
        if (!w || !isSafeToOpen(url))
            return false;
        return w->openURL(url);
    }

private:
    static Workspace *&slot()
    {
        static Workspace *current = nullptr;
        return current;
    }
};

// The desktop's own opener (QDesktopServices), checking isSafeToOpen again.
class DesktopWorkspace : public Workspace {
public:
    bool openURL(const QUrl &url) override;
};

// Installs a never-destroyed DesktopWorkspace as the shared workspace (the launch calls this).
void installDesktopWorkspace();

}  // namespace platform
