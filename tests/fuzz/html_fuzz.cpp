// Fuzz entry point for the HTML import that web-service descriptions and other programs'
// libraries go through: any text gives styled text, never a crash, a hang or a resource read.

#include "platform/text/HtmlImport.h"
#include "platform/text/StyledText.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The importer asks the platform for fonts (a fixed-pitch one for <tt>), as it does in the
    // program, where the application object is always there.
    static const QGuiApplication *application = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "html_fuzz";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
    // Tables are filled out to their widest row, so the text may be longer than the input; what
    // is watched here is time and memory.
    (void)platform::StyledText::fromHtml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
