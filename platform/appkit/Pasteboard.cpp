/*
 * Carries typed data between programs and within this one, over the clipboard or a drag's MIME
 * data. A table maps pasteboard types to the MIME types they are read from and written as, and to
 * a size limit; setters go through setData or the URL list, getters mostly through dataForType,
 * where the limit is applied. On the general pasteboard declareTypes comes before the setters, as
 * it puts fresh data there. An in-process object travels as a random token and a serial number,
 * which a registry turns back into the object. Drops use the same getters, and DragHelper runs
 * outgoing drags.
 */
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Pasteboard_p.h"

#include "platform/appkit/ImageDecoder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QWidget>
#include <QtEndian>

namespace platform {

namespace {

// Reading takes the first MIME type present; writing fills the first `written` ones with the same
// bytes. So an image can be read from four formats but is written as one, PNG, since the same
// bytes could not serve as JPEG too.
struct TypeInfo {
    QString type;
    QStringList mimeTypes;  // read in this order
    int written;            // how many of them are written
    qsizetype maxSize;
};

constexpr qsizetype MiB = 1024 * 1024;
// The pointer type's data: the token, then the serial as 64 bits little-endian.
constexpr qsizetype tokenSize = 16;
// 16 + 8 = 24 bytes, which is both the size limit and the exact length pointerObject() accepts.
constexpr qsizetype pointerDataSize = tokenSize + 8;
const char *const ownDataProperty = "vlOwnPasteboardData";

// The order of the rows decides the order in types() when one MIME type serves two types: a list
// holding both kinds of URL reports the URL type before the filenames type.
const std::vector<TypeInfo> &typeTable()
{
    static const std::vector<TypeInfo> table = {
        {StringPasteboardType, {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}, 2, 16 * MiB},
        {URLPasteboardType, {QStringLiteral("text/uri-list")}, 1, 4 * MiB},
        {FilenamesPasteboardType, {QStringLiteral("text/uri-list")}, 1, 4 * MiB},
        {ImagePasteboardType,
         {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/tiff"),
          QStringLiteral("image/bmp")},
         1,
         64 * MiB},
        {RTFPasteboardType, {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")}, 1, 32 * MiB},
        {HTMLPasteboardType, {QStringLiteral("text/html")}, 1, 32 * MiB},
        {VCardPasteboardType, {QStringLiteral("text/vcard"), QStringLiteral("text/x-vcard")}, 2, 4 * MiB},
        {TabularTextPasteboardType, {QStringLiteral("text/tab-separated-values")}, 1, 32 * MiB},
        {MediaIdentifierPasteboardType, {QStringLiteral("application/x-vellowick-media-identifiers")}, 1, 8 * MiB},
        {MediaPointerPasteboardType, {QStringLiteral("application/x-vellowick-media-pointer")}, 1, pointerDataSize},
    };
    return table;
}

const TypeInfo *info(const QString &type)
{
    for (const TypeInfo &t : typeTable())
        if (t.type == type)
            return &t;
    return nullptr;
}

// Program types that are not in the table travel under a MIME type made from their name.
QString customMime(const QString &type)
{
    // Hex keeps any character of the name legal in a MIME type: "ab" ends in 6162.
    return QStringLiteral("application/x-vellowick-") + QString::fromLatin1(type.toUtf8().toHex());
}

}  // namespace

QStringList mimeTypesForPasteboardType(const QString &type)
{
    const TypeInfo *t = info(type);
    return t ? t->mimeTypes : QStringList{customMime(type)};
}

QStringList mimeTypesWrittenForPasteboardType(const QString &type)
{
    const TypeInfo *t = info(type);
    return t ? t->mimeTypes.mid(0, t->written) : QStringList{customMime(type)};
}

qsizetype maximumPasteboardDataSize(const QString &type)
{
    const TypeInfo *t = info(type);
    return t ? t->maxSize : 16 * MiB;
}

// ---- PasteboardPointerRegistry ------------------------------------------------------------

PasteboardPointerRegistry::PasteboardPointerRegistry() : m_token(tokenSize, Qt::Uninitialized)
{
    // Filled as four 32-bit words from the system generator, once per registry, so pointer data
    // from another run or program is not expected to match.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(m_token.data()),
                                         reinterpret_cast<quint32 *>(m_token.data() + tokenSize));
}

PasteboardPointerRegistry &PasteboardPointerRegistry::shared()
{
    // Never deleted, because the handlers connected in setPointerObject() call it when data is
    // destroyed, which can be as late as program exit.
    static auto *registry = new PasteboardPointerRegistry;
    return *registry;
}

quint64 PasteboardPointerRegistry::add(const std::shared_ptr<Object> &object)
{
    // Serials only count up and are not given out again, so the serial of a removed object
    // resolves to null and not to a newer object.
    const quint64 serial = m_next++;
    m_objects.emplace(serial, object);
    return serial;
}

void PasteboardPointerRegistry::remove(quint64 serial)
{
    m_objects.erase(serial);
}

std::shared_ptr<Object> PasteboardPointerRegistry::resolve(quint64 serial) const
{
    auto it = m_objects.find(serial);
    return it == m_objects.end() ? nullptr : it->second.lock();
}

// ---- Pasteboard ---------------------------------------------------------------------------

Pasteboard::Pasteboard(QMimeData *data) : m_data(data), m_writable(data) {}

Pasteboard::Pasteboard(const QMimeData *data) : m_data(data) {}

Pasteboard Pasteboard::general()
{
    const QMimeData *current = QGuiApplication::clipboard()->mimeData();
    // Our own data on the clipboard stays writable until the next declareTypes.
    Pasteboard pb(current);
    // The clipboard hands its data out as const; the cast is made only for data carrying the mark,
    // which declareTypes() created as non-const.
    if (current && current->property(ownDataProperty).toBool())
        pb.m_writable = const_cast<QMimeData *>(current);
    pb.m_isGeneral = true;
    return pb;
}

void Pasteboard::declareTypes(const QStringList &types)
{
    if (m_isGeneral) {
        auto *fresh = new QMimeData;
        // The mark is set before the hand-over, so anyone reacting to the clipboard change already
        // sees it. The clipboard owns the data from then on.
        fresh->setProperty(ownDataProperty, true);
        QGuiApplication::clipboard()->setMimeData(fresh);
        m_data = m_writable = fresh;
    }
    if (!m_writable)
        return;
    // On a drag's data, formats set before this call are lost, so types are declared first and
    // filled in after.
    m_writable->clear();
    // Placeholders keep the declared order whatever order the data is set in.
    for (const QString &type : types)
        for (const QString &mime : mimeTypesWrittenForPasteboardType(type))
            if (!m_writable->hasFormat(mime))
                m_writable->setData(mime, QByteArray());
}

QStringList Pasteboard::types() const
{
    QStringList result;
    if (!m_data)
        return result;
    const QStringList formats = m_data->formats();
    for (const QString &format : formats) {
        for (const TypeInfo &t : typeTable()) {
            if (!t.mimeTypes.contains(format) || result.contains(t.type))
                continue;
            if (format == QLatin1String("text/uri-list")) {
                // One list carries both kinds: each is present when a URL of its kind is.
                const QList<QUrl> urls = allUrls();
                const bool wantsFiles = t.type == FilenamesPasteboardType;
                // With only a web address in the list the URL type is reported and the filenames
                // type is not; an empty placeholder list reports neither.
                if (std::none_of(urls.begin(), urls.end(),
                                 [&](const QUrl &u) { return u.isLocalFile() == wantsFiles; }))
                    continue;
            }
            result.append(t.type);
        }
    }
    return result;
}

bool Pasteboard::hasType(const QString &type) const
{
    return types().contains(type);
}

QString Pasteboard::availableTypeFromArray(const QStringList &wanted) const
{
    const QStringList present = types();
    for (const QString &t : wanted)
        if (present.contains(t))
            return t;
    return {};
}

bool Pasteboard::setData(const QByteArray &data, const QString &type)
{
    if (!m_writable)
        return false;
    for (const QString &mime : mimeTypesWrittenForPasteboardType(type))
        m_writable->setData(mime, data);
    return true;
}

bool Pasteboard::setString(const QString &string, const QString &type)
{
    return setData(string.toUtf8(), type);
}

bool Pasteboard::setPropertyList(const Value &plist, const QString &type)
{
    return setData(writeXmlPropertyList(plist), type);
}

bool Pasteboard::setURLs(const QList<QUrl> &urls)
{
    if (!m_writable)
        return false;
    // Appends instead of replacing, since web addresses and files share one MIME type: setURLs()
    // with one address and then setFilenames() with two paths leaves three entries.
    QList<QUrl> all = allUrls();
    all.append(urls);
    m_writable->setUrls(all);
    return true;
}

bool Pasteboard::setFilenames(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    return setURLs(urls);
}

bool Pasteboard::setImage(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return false;
    return setData(png, ImagePasteboardType);
}

bool Pasteboard::setMediaIdentifiers(const std::vector<Uuid> &identifiers)
{
    ValueArray strings;
    strings.reserve(identifiers.size());
    for (const Uuid &u : identifiers)
        strings.push_back(Value(u.toString()));
    return setPropertyList(Value(std::move(strings)), MediaIdentifierPasteboardType);
}

bool Pasteboard::setPointerObject(const std::shared_ptr<Object> &object)
{
    if (!m_writable || !object)
        return false;
    PasteboardPointerRegistry &registry = PasteboardPointerRegistry::shared();
    const quint64 serial = registry.add(object);
    QByteArray data = registry.token();
    // The copy of the token grows from 16 to 24 bytes, leaving the registry's own as it was;
    // serial 1 then adds the bytes 01 00 00 00 00 00 00 00.
    data.resize(pointerDataSize);
    qToLittleEndian<quint64>(serial, data.data() + tokenSize);
    setData(data, MediaPointerPasteboardType);
    // The registration lasts as long as the data that names it (a drag's data dies with it).
    QObject::connect(m_writable, &QObject::destroyed, [serial] { PasteboardPointerRegistry::shared().remove(serial); });
    return true;
}

QByteArray Pasteboard::rawData(const QString &mime) const
{
    return m_data ? m_data->data(mime) : QByteArray();
}

QString Pasteboard::firstPresentMime(const QString &type) const
{
    if (!m_data)
        return {};
    // The order of the table decides, not the order of the source: where both PNG and BMP are
    // offered, PNG is read.
    for (const QString &mime : mimeTypesForPasteboardType(type))
        if (m_data->hasFormat(mime))
            return mime;
    return {};
}

QByteArray Pasteboard::dataForType(const QString &type) const
{
    const QString mime = firstPresentMime(type);
    if (mime.isEmpty())
        return {};
    QByteArray data = rawData(mime);
    const qsizetype max = maximumPasteboardDataSize(type);
    // Data of exactly the limit passes. Oversized data is dropped whole, so the caller gets
    // nothing rather than a torn piece.
    if (data.size() > max) {
        log(QStringLiteral("Pasteboard data of type %@ refused: %@ bytes, at most %@"),
            {type, Value(qint64(data.size())), Value(qint64(max))});
        return {};
    }
    return data;
}

QString Pasteboard::stringForType(const QString &type) const
{
    return QString::fromUtf8(dataForType(type));
}

Value Pasteboard::propertyListForType(const QString &type) const
{
    const QByteArray data = dataForType(type);
    // Empty means absent, refused or a placeholder not yet filled; none of them should log a parse
    // error.
    if (data.isEmpty())
        return {};
    PropertyListLimits limits;
    limits.maxSize = maximumPasteboardDataSize(type);
    PropertyListResult r = parsePropertyList(data, limits);
    if (!r.ok()) {
        log(QStringLiteral("Pasteboard data of type %@ is not a property list: %@"), {type, r.error});
        return {};
    }
    return r.value;
}

QList<QUrl> Pasteboard::allUrls() const
{
    // Read directly and not through dataForType(), because URLs and filenames share the list; the
    // URL type's limit stands for both.
    const QByteArray list = rawData(QStringLiteral("text/uri-list"));
    if (list.size() > maximumPasteboardDataSize(URLPasteboardType)) {
        log(QStringLiteral("Pasteboard data of type %@ refused: %@ bytes, at most %@"),
            {URLPasteboardType, Value(qint64(list.size())),
             Value(qint64(maximumPasteboardDataSize(URLPasteboardType)))});
        return {};
    }
    QList<QUrl> urls;
    // RFC 2483: one URI a line, "#" lines are comments.
    for (const QByteArray &line : list.split('\n')) {
        // Lines may end in CR LF; trimming removes the CR that splitting at LF leaves.
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
        // A line without a scheme, such as "music/a.mp3", is left out, as there is no base to
        // resolve it against.
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

QList<QUrl> Pasteboard::urls() const
{
    QList<QUrl> result;
    for (const QUrl &u : allUrls())
        if (!u.isLocalFile())
            result.append(u);
    return result;
}

QStringList Pasteboard::filenames() const
{
    QStringList result;
    for (const QUrl &u : allUrls()) {
        // "file:" alone names no file; as a path it would be the working folder.
        if (!u.isLocalFile())
            continue;
        if (const QString path = u.toLocalFile(); !path.isEmpty())
            result.append(path);
    }
    return result;
}

QImage Pasteboard::image() const
{
    const QByteArray data = dataForType(ImagePasteboardType);
    if (data.isEmpty())
        return {};
    // Through the one decoder of outside pictures: a declared size beyond the limits or a
    // truncated file is refused before pixels are allocated.
    return ImageDecoder::decode(data).image;
}

std::vector<Uuid> Pasteboard::mediaIdentifiers() const
{
    std::vector<Uuid> result;
    const Value list = propertyListForType(MediaIdentifierPasteboardType);
    if (!list.isArray())
        return result;
    for (const Value &entry : list.array()) {
        // An entry that is not a string becomes a default Uuid and meets the same validity test as
        // a malformed one; skipped entries do not disturb the order of the valid ones.
        const Uuid uuid = entry.isString() ? Uuid::fromString(entry.string()) : Uuid();
        if (uuid.isValid())
            result.push_back(uuid);
        else
            log(QStringLiteral("Pasteboard: skipped an item identifier that is not a UUID: %@"), {entry.description()});
    }
    return result;
}

std::shared_ptr<Object> Pasteboard::pointerObject(const QObject *dragSource) const
{
    // A drag from another program reports no source: its pointer data names nothing here.
    if (!dragSource)
        return nullptr;
    const QByteArray data = dataForType(MediaPointerPasteboardType);
    // The exact length is checked before the token and serial are read; with a shorter block the
    // serial would be read past its end.
    if (data.size() != pointerDataSize)
        return nullptr;
    const PasteboardPointerRegistry &registry = PasteboardPointerRegistry::shared();
    // A serial means something only in the registry that gave it out, so it is not looked up until
    // the token matches.
    if (data.left(tokenSize) != registry.token())
        return nullptr;
    return registry.resolve(qFromLittleEndian<quint64>(data.constData() + tokenSize));
}

// ---- Drops --------------------------------------------------------------------------------

namespace {
QPointer<QObject> &syntheticSource()
{
    // QPointer turns null by itself when the source is destroyed, so a later drop sees no source
    // rather than a dangling one.
    static auto *source = new QPointer<QObject>();
    return *source;
}
}  // namespace

void setDragSourceForSyntheticDrops(QObject *source)
{
    syntheticSource() = source;
}

QObject *dragSource(const QDropEvent *event)
{
    if (!event)
        return nullptr;
    if (QObject *source = event->source())
        return source;
    // A spontaneous event came from the window system, so a missing source there means another
    // program; the synthetic source counts only for events the program sent itself.
    return event->spontaneous() ? nullptr : syntheticSource().data();
}

std::shared_ptr<Object> droppedPointerObject(const QDropEvent *event)
{
    if (!event)
        return nullptr;
    return Pasteboard(event->mimeData()).pointerObject(dragSource(event));
}

// ---- DragHelper ---------------------------------------------------------------------------

Qt::DropAction DragHelper::drag(QWidget *source, QMimeData *data, const QPixmap &image, Qt::DropActions actions,
                                std::optional<QPoint> hotSpot, Qt::DropAction defaultAction)
{
    Request request;
    request.source = source;
    request.data = data;
    request.image = image;
    // Without a given spot the pointer sits at the middle: a 64 by 40 image gives (32, 20).
    request.hotSpot = hotSpot.value_or(QPoint(image.width() / 2, image.height() / 2));
    request.actions = actions;
    request.defaultAction = defaultAction;
    // On the heap and left to Qt once it ran: under X11 the receiving program fetches the data
    // after exec() returns, so a drag that ended with this function would hand over nothing. A
    // drag that never reached Qt (a recording stand-in) ends here.
    auto *drag = new QDrag(source);
    drag->setMimeData(data);  // owned by the drag from here on
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(request.hotSpot);
    }
    // Cleared before each drag, as the base startDrag() sets it; an override that does not call
    // the base leaves it false, and the drag object is then deleted together with the data it
    // owns.
    m_dragRan = false;
    const Qt::DropAction result = startDrag(*drag, request);
    if (!m_dragRan)
        delete drag;
    return result;
}

Qt::DropAction DragHelper::startDrag(QDrag &drag, const Request &request)
{
    // Set before exec(), so drag() leaves the object to Qt whatever action comes back, an ignored
    // drop included.
    m_dragRan = true;
    return drag.exec(request.actions, request.defaultAction);
}

}  // namespace platform
