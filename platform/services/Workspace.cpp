#include "platform/services/Workspace.h"

#include <QDesktopServices>

namespace platform {

bool DesktopWorkspace::openURL(const QUrl &url)
{
    if (!isSafeToOpen(url))
        return false;
    return QDesktopServices::openUrl(url);
}

void installDesktopWorkspace()
{
    static auto *workspace = new DesktopWorkspace;
    Workspace::setShared(workspace);
}

}  // namespace platform
