// The program with its launch hooks reporting on standard output, for tests that drive it as a
// real process: "ready" once the library is open (after adding one item when VL_CHILD_ADD_ITEM
// names its title, and saying "item <UUID>"), "link <argument>" and "selected <title>" for each
// item the library window then selects, "raised" for later starts, "will-terminate" for each
// such notification.

#include "Registration.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/LILaunchHooks.h"
#include "shell/LIMain.h"
#include "shell/LIDocumentController.h"
#include "shell/LibraryDocument.h"

#include <cstdio>

namespace {
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char **argv)
{
    vl::registerAllClasses();
    LIDocumentController::installLaunchHooks();
    LILaunchHooks &hooks = launchHooks();
    auto makeDocument = hooks.newDocument;
    hooks.newDocument = [makeDocument] {
        makeDocument();
        const QByteArray title = qgetenv("VL_CHILD_ADD_ITEM");
        if (!title.isEmpty()) {
            auto book = std::make_shared<LIBook>();
            book->setValueForKey(platform::Value(QString::fromUtf8(title)), QStringLiteral("title"));
            LIDocumentController::shared()->libraryDocument()->library()->addItemsFromArray({book});
            say(QStringLiteral("item ") + book->identifierString());
        }
        say(QStringLiteral("ready"));
    };
    auto openLink = hooks.openItemLink;
    hooks.openItemLink = [openLink](const QString &link) {
        say(QStringLiteral("link ") + link);
        const bool found = openLink(link);
        // What the library window selected for it.
        if (LibraryDocument *document = LIDocumentController::shared()->libraryDocument())
            for (const auto &item : document->selectedItems())
                say(QStringLiteral("selected ") + item->valueForKey(QStringLiteral("title")).toString());
        return found;
    };
    hooks.raiseLibraryWindow = [] { say(QStringLiteral("raised")); };
    static platform::NotificationCenter::Observation terminating =
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::ApplicationWillTerminateNotification, nullptr,
            [](const platform::Notification &) { say(QStringLiteral("will-terminate")); });
    return vl::shellMain(argc, argv);
}
