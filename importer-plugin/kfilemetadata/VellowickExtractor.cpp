/*
 * Feeds the desktop search with what the importer plug-in reads from an item's metadata file.
 * extract turns the MIME type into a file extension; runImporter uses that to find the content
 * type in the manifest, loads the library, reaches the importer through the factory and
 * QueryInterface, and passes it a copy of Sink. The sink's callbacks append to one Attributes
 * vector owned by extract, so the values outlive the unloaded library. Afterwards extract sorts
 * them: keys listed in Properties become typed properties and others become lines of plain text,
 * depending on what the caller asked for.
 */
#include "VellowickExtractor.h"

#include "VLMetadataImporter.h"

#include <KFileMetaData/ExtractionResult>
#include <KFileMetaData/Properties>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QVariant>

#include <dlfcn.h>

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

using KFileMetaData::ExtractionResult;
namespace Property = KFileMetaData::Property;

namespace {

struct MimeEntry {
    const char *mimeType;
    const char *extension;
};
// The extension is the name looked up under "extensions" in the manifest, so both must spell it
// alike.
constexpr MimeEntry MimeTypes[] = {
    {"application/x-vellowick-book", "vellowickbook"},
    {"application/x-vellowick-movie", "vellowickmovie"},
    {"application/x-vellowick-music", "vellowickmusic"},
    {"application/x-vellowick-videogame", "vellowickvideogame"},
};

// Used in two forms: as this exact text to look up the manifest's "types", where case and hyphens
// count, and as 16 bytes in the call to the factory.
constexpr const char *ImporterType = "8B08C4BF-415B-11D8-B3F9-0003936726FC";
constexpr const char *ImporterInterface = "6EBC27C4-899C-11D8-84AE-0003936726FC";
constexpr const char *OwnPrefix = "com_vellowickquorbat_";

VLUUIDBytes uuidBytes(const char *text)
{
    VLUUIDBytes out{};
    // RFC 4122 order keeps the bytes as the text reads, so "8B08C4BF-..." starts 8B 08 C4 BF
    // whatever the machine's byte order. The array has 16 bytes even for a null id, which the copy
    // needs.
    const QByteArray raw = QUuid(QLatin1String(text)).toRfc4122();
    std::memcpy(out.b, raw.constData(), 16);
    return out;
}

// What the importer set, in its order: key and value (null, bool, number, date, text, list).
using Attributes = std::vector<std::pair<QString, QVariant>>;

Attributes &attributesOf(void *context)
{
    return *static_cast<Attributes *>(context);
}
QString keyOf(const char *key)
{
    return QString::fromUtf8(key);
}

QDateTime dateOf(double secondsSince2001)
{
    // 978307200 is the number of seconds from 1 January 1970 to 1 January 2001, both UTC. An input
    // of 86400 becomes 978393600000 ms, which is 2 January 2001 00:00 UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64((secondsSince2001 + 978307200.0) * 1000.0));
}

// Filled by position, so the lambdas must stay in the order of VLAttributeSink's fields; the
// double and date callbacks have the same signature, and swapping them would still compile. The
// context is null because this object is shared: runImporter sets it in its own copy.
const VLAttributeSink Sink = {
    nullptr,
    [](void *c, const char *k) { attributesOf(c).emplace_back(keyOf(k), QVariant()); },
    [](void *c, const char *k, uint8_t v) { attributesOf(c).emplace_back(keyOf(k), QVariant(v != 0)); },
    [](void *c, const char *k, int64_t v) { attributesOf(c).emplace_back(keyOf(k), QVariant(qlonglong(v))); },
    [](void *c, const char *k, double v) { attributesOf(c).emplace_back(keyOf(k), QVariant(v)); },
    [](void *c, const char *k, float v) { attributesOf(c).emplace_back(keyOf(k), QVariant(v)); },
    [](void *c, const char *k, double v) { attributesOf(c).emplace_back(keyOf(k), QVariant(dateOf(v))); },
    [](void *c, const char *k, const char *v) {
        attributesOf(c).emplace_back(keyOf(k), QVariant(QString::fromUtf8(v)));
    },
    [](void *c, const char *k, const char *const *v, size_t n) {
        QStringList list;
        for (size_t i = 0; i < n; ++i)
            list << QString::fromUtf8(v[i]);
        attributesOf(c).emplace_back(keyOf(k), QVariant(list));
    },
};

// Runs the importer named in the manifest on one file. False when it cannot be loaded or
// answers that the file holds no item.
bool runImporter(const QString &extension, const QString &path, Attributes &attributes)
{
    QFile file(VellowickExtractor::manifestPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A manifest that is not valid JSON gives an empty object, so the lookups come out empty and
    // the check before dlopen ends the call.
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    const QString contentType = manifest.value(QStringLiteral("extensions")).toObject().value(extension).toString();
    const QJsonArray factories =
        manifest.value(QStringLiteral("types")).toObject().value(QLatin1String(ImporterType)).toArray();
    // A relative library name is taken from the manifest's directory, not from the working
    // directory; an absolute one is kept.
    const QString library =
        QFileInfo(file.fileName()).dir().filePath(manifest.value(QStringLiteral("library")).toString());
    if (contentType.isEmpty() || factories.isEmpty())
        return false;

    void *handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    using Factory = void *(*)(void *, const VLUUIDBytes *);
    Factory factory = nullptr;
    // The first id whose function the library exports wins; later ids are not tried.
    for (const QJsonValue &id : factories) {
        const QString name = manifest.value(QStringLiteral("factories")).toObject().value(id.toString()).toString();
        if (void *symbol = dlsym(handle, name.toUtf8().constData())) {
            factory = reinterpret_cast<Factory>(symbol);
            break;
        }
    }
    bool answer = false;
    const VLUUIDBytes type = uuidBytes(ImporterType);
    // The instance's first member points to its function table, hence the double indirection. The
    // factory hands over one reference, which is released below even when QueryInterface finds
    // nothing.
    if (void *unknown = factory ? factory(nullptr, &type) : nullptr) {
        const auto *unknownTable = *static_cast<const VLMetadataImporterInterface *const *>(unknown);
        void *importer = nullptr;
        if (unknownTable->QueryInterface(unknown, uuidBytes(ImporterInterface), &importer) == VL_S_OK && importer) {
            const auto *table = *static_cast<const VLMetadataImporterInterface *const *>(importer);
            VLAttributeSink sink = Sink;
            sink.context = &attributes;
            answer = table->GetMetadataForFile(importer, &sink, contentType.toUtf8().constData(),
                                               QFile::encodeName(path).constData()) != 0;
            // Gives back the reference got from QueryInterface; the factory's is separate. Both
            // have to go before dlclose, since Release is itself code in the library.
            table->Release(importer);
        }
        unknownTable->Release(unknown);
    }
    dlclose(handle);
    return answer;
}

// The search's property for a standard key; a list gives one value per entry.
struct PropertyEntry {
    const char *key;
    Property::Property property;
};
constexpr PropertyEntry Properties[] = {
    {"kMDItemTitle", Property::Title},
    {"kMDItemAuthors", Property::Author},
    {"kMDItemDescription", Property::Description},
    {"kMDItemKeywords", Property::Keywords},
    {"kMDItemPublishers", Property::Publisher},
    {"kMDItemLanguages", Property::Language},
    {"kMDItemComment", Property::Comment},
    {"kMDItemFSCreationDate", Property::CreationDate},
    {"kMDItemDurationSeconds", Property::Duration},
    {"kMDItemNumberOfPages", Property::PageCount},
    {"kMDItemStarRating", Property::Rating},
    {"com_vellowickquorbat_Genre", Property::Genre},
    {"com_vellowickquorbat_Conductor", Property::Conductor},
};

QString textOf(const QVariant &value)
{
    if (int(value.type()) == QMetaType::Float) {
        // The shortest text that reads back as the same float (a price of 12.95 stays so).
        char buffer[32];
        // The shortest form of a float, such as -1.1754944e-38, stays far below 32 characters, so
        // only the end pointer is needed.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.toFloat()).ptr;
        return QString::fromLatin1(buffer, int(end - buffer));
    }
    switch (value.type()) {
    case QVariant::Bool:
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QVariant::StringList:
        return value.toStringList().join(QStringLiteral(", "));
    case QVariant::DateTime:
        return value.toDateTime().toLocalTime().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

}  // namespace

VellowickExtractor::VellowickExtractor(QObject *parent) : KFileMetaData::ExtractorPlugin(parent) {}

QStringList VellowickExtractor::mimetypes() const
{
    QStringList out;
    for (const MimeEntry &e : MimeTypes)
        out << QLatin1String(e.mimeType);
    return out;
}

QString VellowickExtractor::manifestPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELLOWICK_MDIMPORTER_MANIFEST");
    // A variable that is set but empty counts as not set.
    return fromEnvironment.isEmpty() ? QStringLiteral(VL_MDIMPORTER_INSTALLED_MANIFEST) : fromEnvironment;
}

void VellowickExtractor::extract(ExtractionResult *result)
{
    const QString mimeType = result->inputMimetype();
    QString extension;
    for (const MimeEntry &e : MimeTypes) {
        if (mimeType == QLatin1String(e.mimeType))
            extension = QLatin1String(e.extension);
    }
    Attributes attributes;
    // An unknown MIME type leaves the extension empty and ends here without loading anything. When
    // runImporter answers false, whatever it already put in attributes is dropped.
    if (extension.isEmpty() || !runImporter(extension, result->inputUrl(), attributes))
        return;

    const bool wantsMetadata = result->inputFlags() & ExtractionResult::ExtractMetaData;
    const bool wantsText = result->inputFlags() & ExtractionResult::ExtractPlainText;
    for (const auto &[key, value] : attributes) {
        // A key set to null carries an invalid QVariant and yields neither a property nor text.
        if (!value.isValid())
            continue;
        const PropertyEntry *entry = nullptr;
        for (const PropertyEntry &p : Properties) {
            if (key == QLatin1String(p.key))
                entry = &p;
        }
        if (entry) {
            // A key that has a property is not repeated as text, even when only text was asked
            // for.
            if (!wantsMetadata)
                continue;
            // Tested before the general list case: the importer sends the notes as a list of
            // lines, and here they become one comment again instead of one per line.
            if (entry->property == Property::Comment) {
                result->add(entry->property, value.toStringList().join(QLatin1Char('\n')));
            } else if (value.type() == QVariant::StringList) {
                for (const QString &item : value.toStringList())
                    result->add(entry->property, item);
            } else if (value.type() == QVariant::LongLong) {
                result->add(entry->property, int(value.toLongLong()));
            } else {
                result->add(entry->property, value);
            }
        } else if (wantsText && key != QLatin1String("kMDItemDisplayName")) {
            // Gives lines such as "GamePlayers: 4" or "Rare: no"; keys without the own prefix,
            // such as kMDItemCountry, keep their whole name. The display name is left out because
            // it is built from the title and first creator, which arrive under their own keys.
            QString name = key;
            if (name.startsWith(QLatin1String(OwnPrefix)))
                name = name.mid(int(std::strlen(OwnPrefix)));
            result->append(name + QStringLiteral(": ") + textOf(value) + QLatin1Char('\n'));
        }
    }
}
