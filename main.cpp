// Vellowick Library: the program entry. The application shell is not built yet; until then the
// program starts its run loop and says what it can do today.

#include "platform/foundation/RunLoop.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellowick Library"));
    QLabel label(QStringLiteral("Vellowick Library\n\nThe catalogue's foundation is built; its window comes "
                                "with the application shell."));
    label.setMargin(24);
    label.setWindowTitle(QStringLiteral("Vellowick Library"));
    label.show();
    return app.exec();
}
