#pragma once

// Pasteboards over QMimeData: the clipboard and drag data. Types have names (the program's own
// carry the names its peers know); each maps onto MIME types, so other programs on the desktop
// read and write them. Data that arrives from elsewhere is outside input: every read is capped
// in size, and a type that cannot be read is answered as absent.
//
// The in-process pointer type names one object of this program, for one drag. Its data is not an
// address: it is this process's random token and a serial number in a registry of live objects,
// so a pointer that arrives from another program, from an earlier run or from a finished drag
// resolves to nothing, and nothing from the data is ever dereferenced.

#include "platform/foundation/Object.h"
#include "platform/foundation/Uuid.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QDrag;
class QDropEvent;
class QMimeData;
class QWidget;

namespace platform {

// The named types.
inline const QString StringPasteboardType = QStringLiteral("string");
inline const QString URLPasteboardType = QStringLiteral("url");
inline const QString FilenamesPasteboardType = QStringLiteral("filenames");
inline const QString ImagePasteboardType = QStringLiteral("image");
inline const QString RTFPasteboardType = QStringLiteral("rtf");
inline const QString HTMLPasteboardType = QStringLiteral("html");
inline const QString VCardPasteboardType = QStringLiteral("vcard");
inline const QString TabularTextPasteboardType = QStringLiteral("tabular text");
// A property list: an array of UUID strings.
inline const QString MediaIdentifierPasteboardType =
    QStringLiteral("Vellowick Library: Media Unique Identifier Type v1.0");
// One object of the running program, by registry reference.
inline const QString MediaPointerPasteboardType =
    QStringLiteral("Vellowick Library: Duplicate This Medium by Pointer Type v1.0");

// The MIME types of a named type; the first ones are written (both vCard types are), all are read.
QStringList mimeTypesForPasteboardType(const QString &type);
QStringList mimeTypesWrittenForPasteboardType(const QString &type);
// The most data read for a type; more is refused as a whole.
qsizetype maximumPasteboardDataSize(const QString &type);

// The registry behind the pointer type: objects registered for as long as the data that names
// them lives, held weakly. Main thread only, like drags and the clipboard.
class PasteboardPointerRegistry {
public:
    static PasteboardPointerRegistry &shared();
    // This process's token: 16 random bytes made at first use.
    const QByteArray &token() const { return m_token; }
    quint64 add(const std::shared_ptr<Object> &object);
    void remove(quint64 serial);
    // The live object, else null.
    std::shared_ptr<Object> resolve(quint64 serial) const;
    int count() const { return int(m_objects.size()); }

private:
    PasteboardPointerRegistry();
    QByteArray m_token;
    quint64 m_next = 1;
    std::unordered_map<quint64, std::weak_ptr<Object>> m_objects;
};

class Pasteboard {
public:
    // Writes and reads data (not owned); a null data reads as empty and ignores writes.
    explicit Pasteboard(QMimeData *data);
    // Reads data that may not be written (a drop, the clipboard's foreign content).
    explicit Pasteboard(const QMimeData *data);

    // The clipboard. Writing starts with declareTypes, which puts fresh data on the clipboard.
    static Pasteboard general();

    // Forgets what the data held. The types are then written in the order they are set.
    void declareTypes(const QStringList &types);

    // The named types present, in the order the writer set them.
    QStringList types() const;
    bool hasType(const QString &type) const;
    // The first of the given types present, else "".
    QString availableTypeFromArray(const QStringList &types) const;

    // ---- writing ----
    bool setString(const QString &string, const QString &type = StringPasteboardType);
    bool setData(const QByteArray &data, const QString &type);
    bool setPropertyList(const Value &plist, const QString &type);
    // URL: the URLs as given; Filenames: local paths. Both travel as a URI list.
    bool setURLs(const QList<QUrl> &urls);
    bool setFilenames(const QStringList &paths);
    bool setImage(const QImage &image);
    bool setMediaIdentifiers(const std::vector<Uuid> &identifiers);
    // Registers the object for as long as this data lives.
    bool setPointerObject(const std::shared_ptr<Object> &object);

    // ---- reading (size-capped; absent or refused data reads as empty) ----
    QByteArray dataForType(const QString &type) const;
    QString stringForType(const QString &type) const;
    Value propertyListForType(const QString &type) const;
    // Non-file URLs.
    QList<QUrl> urls() const;
    QStringList filenames() const;
    QImage image() const;
    // The valid UUIDs of the identifier type, in order; other entries are skipped.
    std::vector<Uuid> mediaIdentifiers() const;
    // The object of the pointer type, only for a drag whose source lies in this program
    // (dragSource non-null), carrying this process's token and naming a live registration.
    std::shared_ptr<Object> pointerObject(const QObject *dragSource) const;

    QMimeData *mimeData() const { return m_writable; }

private:
    QByteArray rawData(const QString &mime) const;
    QString firstPresentMime(const QString &type) const;
    QList<QUrl> allUrls() const;

    const QMimeData *m_data = nullptr;
    QMimeData *m_writable = nullptr;
    bool m_isGeneral = false;
};

// The source object of the drag a drop event ends: set only when the drag started in this
// program. Tests sending synthetic drops stand one in (Pasteboard_p.h).
QObject *dragSource(const QDropEvent *event);
// The drop's object of the pointer type, by the rules of Pasteboard::pointerObject.
std::shared_ptr<Object> droppedPointerObject(const QDropEvent *event);

// Starts drags. The start itself is a virtual hook: offscreen, QDrag::exec returns at once, so
// tests record what a drag would have carried instead.
class DragHelper {
public:
    virtual ~DragHelper() = default;

    struct Request {
        QWidget *source = nullptr;
        QMimeData *data = nullptr;  // owned by the drag
        QPixmap image;
        QPoint hotSpot;  // in the image; default: its centre
        Qt::DropActions actions = Qt::CopyAction;
        Qt::DropAction defaultAction = Qt::IgnoreAction;
    };

    // Builds the QDrag (the image centred on the pointer unless a hot spot is given) and starts
    // it; answers what the drop did. The data and its pointer registrations end with the drag.
    Qt::DropAction drag(QWidget *source, QMimeData *data, const QPixmap &image, Qt::DropActions actions,
                        std::optional<QPoint> hotSpot = std::nullopt, Qt::DropAction defaultAction = Qt::IgnoreAction);

protected:
    // Default: QDrag::exec.
    virtual Qt::DropAction startDrag(QDrag &drag, const Request &request);

private:
    bool m_dragRan = false;  // the drag went to Qt, which deletes it when the drop is done
};

}  // namespace platform
