// Vellowick Library: the program entry. The application shell is not built yet; until then the
// program starts its application object and run loop and says what it can do today.

#include "Registration.h"
#include "model/LIMedia.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QLabel>

int main(int argc, char **argv)
{
    platform::Application app(argc, argv);
    platform::Application::installTerminateHandler();
    QApplication::setApplicationName(QStringLiteral("Vellowick Library"));
    vl::registerAllClasses();
    LIMedia::coverImageInitialize();

    QLabel label(QStringLiteral("Vellowick Library\n\nThe catalogue's foundation is built; its window comes "
                                "with the application shell."));
    label.setMargin(24);
    label.setWindowTitle(QStringLiteral("Vellowick Library"));
    label.show();
    const int status = app.exec();

    platform::UserDefaults::standard().synchronize();
    platform::paths::removePrivateTemporaryFolder();
    return status;
}
