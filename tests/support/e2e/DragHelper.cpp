// A plain window of another program, for tests of drags between processes. It reports each drop
// it takes on standard output as "@drop <JSON>" (the MIME types and what the program's own types
// decode to), and starts the drag a test armed on standard input when the mouse is pressed in it:
//
//   arm files <path>        a local file, as a file manager drags it
//   arm url <address>       a web page address, as a browser drags it
//   arm vcard <path>        a contact card's text, as a contacts program drags it
//   arm ids <uuid>[,<uuid>] item identifiers of the library's own type
//   arm pointer             the library's pointer type, made in this process
//
// Each command is answered "@armed <kind>", each drag it started "@dragged <action taken>";
// the query "window" answers its rectangle.

#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Uuid.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const char *what, const QJsonValue &value)
{
    QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    std::printf("@%s %s\n", what, json.mid(1, json.size() - 2).constData());
    std::fflush(stdout);
}

class HelperWindow : public QWidget {
public:
    HelperWindow()
    {
        setWindowTitle(QStringLiteral("Drag helper"));
        setAcceptDrops(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(40, 120, 200));
        setPalette(p);
        setAutoFillBackground(true);
    }

    void arm(const QString &kind, const QString &argument)
    {
        m_kind = kind;
        m_argument = argument;
        say("armed", kind);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *data = event->mimeData();
        platform::Pasteboard pasteboard(data);
        QJsonArray identifiers;
        for (const platform::Uuid &id : pasteboard.mediaIdentifiers())
            identifiers.append(id.toString());
        QJsonObject sizes;
        for (const QString &format : data->formats())
            sizes.insert(format, int(data->data(format).size()));
        say("drop",
            QJsonObject{{"formats", QJsonArray::fromStringList(data->formats())},
                        {"sizes", sizes},
                        {"identifiers", identifiers},
                        {"text", data->text()},
                        {"rtf", QString::fromLatin1(pasteboard.dataForType(platform::RTFPasteboardType))}});
        event->acceptProposedAction();
    }
    void mousePressEvent(QMouseEvent *) override
    {
        if (m_kind.isEmpty())
            return;
        auto *data = new QMimeData;
        platform::Pasteboard pasteboard(data);
        if (m_kind == QLatin1String("files")) {
            data->setUrls({QUrl::fromLocalFile(m_argument)});
        } else if (m_kind == QLatin1String("url")) {
            data->setUrls({QUrl(m_argument)});
            data->setText(m_argument);
        } else if (m_kind == QLatin1String("vcard")) {
            QFile card(m_argument);
            if (card.open(QIODevice::ReadOnly))
                pasteboard.setData(card.readAll(), platform::VCardPasteboardType);
        } else if (m_kind == QLatin1String("ids")) {
            std::vector<platform::Uuid> ids;
            for (const QString &text : m_argument.split(u','))
                if (const platform::Uuid id = platform::Uuid::fromString(text); id.isValid())
                    ids.push_back(id);
            pasteboard.setMediaIdentifiers(ids);
        } else if (m_kind == QLatin1String("pointer")) {
            m_pointee = std::make_shared<platform::Object>();
            pasteboard.setPointerObject(m_pointee);
        }
        m_kind.clear();
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // The action the drop target took: 0 when it refused the drag.
        say("dragged", int(drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction)));
    }

private:
    QString m_kind, m_argument;
    std::shared_ptr<platform::Object> m_pointee;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    HelperWindow window;
    window.setGeometry(qEnvironmentVariableIntValue("VL_HELPER_X"), qEnvironmentVariableIntValue("VL_HELPER_Y"), 220,
                       220);
    window.show();
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString command = line.section(u' ', 0, 0);
            if (command == QLatin1String("arm"))
                window.arm(line.section(u' ', 1, 1), line.section(u' ', 2));
            else if (command == QLatin1String("window")) {
                const QRect r = window.frameGeometry().isValid() ? window.geometry() : QRect();
                say("window",
                    QJsonObject{{"rect", QJsonArray{r.x(), r.y(), r.width(), r.height()}},
                                {"visible", window.isVisible()}});
            }
        }
    });
    return QApplication::exec();
}
