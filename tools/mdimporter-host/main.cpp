// The indexer's side of the importer plug-in: reads the manifest, loads the library with
// dlopen(RTLD_NOW | RTLD_LOCAL), finds the factory for the importer type, asks the instance for
// the importer interface, and runs GetMetadataForFile with a recording sink. Prints JSON with
// sorted keys; dates as local time, so that a day can be checked as a calendar day.

#include "VLMetadataImporter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <dlfcn.h>

#include <cstdio>
#include <ctime>

namespace {

// The type is used both as the key into the manifest and as the argument to the factory; the three
// interface ids below are passed to QueryInterface.
constexpr const char *ImporterType = "8B08C4BF-415B-11D8-B3F9-0003936726FC";
constexpr const char *ImporterInterface = "6EBC27C4-899C-11D8-84AE-0003936726FC";
constexpr const char *IUnknownInterface = "00000000-0000-0000-C000-000000000046";
constexpr const char *UnknownInterface = "12345678-9ABC-DEF0-1234-56789ABCDEF0";

using Factory = void *(*)(void *, const VLUUIDBytes *);
using LiveInstances = uint32_t (*)();

// Gives the 16 bytes in the order in which the text shows them, so ImporterType starts with 0x8B.
// Text that is no UUID gives the null UUID, which is still 16 bytes long, so the copy stays in
// range.
VLUUIDBytes uuidBytes(const QString &text)
{
    VLUUIDBytes out{};
    const QByteArray raw = QUuid(text).toRfc4122();
    memcpy(out.b, raw.constData(), 16);
    return out;
}

// Leaves through exit, so locals up the stack are not destroyed and a loaded plug-in is neither
// released nor closed. JSON is printed near the end of main, so a failure before that leaves
// stdout empty.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "mdimporter-host: %s\n", qPrintable(message));
    std::exit(2);
}

QString localTimeText(double secondsSince2001)
{
    // Shifts the 2001 epoch to the 1970 epoch: 11323 days of 86400 seconds. For 0.0 the text is
    // "2001-01-01 01:00:00 +0100" in a zone one hour ahead of UTC. The cast drops fractions of a
    // second.
    const time_t t = time_t(secondsSince2001 + 978307200.0);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return QString();
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
    return QString::fromLatin1(buffer);
}

// The recording sink: every call becomes one member of a JSON object.
struct Recording {
    // A key that is sent twice keeps only its last value here, while calls counts both, so the two
    // numbers can differ.
    QJsonObject attributes;
    int calls = 0;
};

// The context is the address of the Recording that importFiles puts into its copy of the sink; a
// null context must not get here.
Recording &rec(void *context)
{
    return *static_cast<Recording *>(context);
}
QString keyOf(const char *key)
{
    return QString::fromUtf8(key);
}

// Filled by position, so the entries must stay in the member order of VLAttributeSink. The first
// is the context, left null because this table is constant and shared. The functions capture
// nothing and reach their Recording through the context alone.
const VLAttributeSink RecordingSink = {
    nullptr,
    [](void *c, const char *k) { rec(c).attributes.insert(keyOf(k), QJsonValue::Null), ++rec(c).calls; },
    [](void *c, const char *k, uint8_t v) { rec(c).attributes.insert(keyOf(k), v != 0), ++rec(c).calls; },
    [](void *c, const char *k, int64_t v) { rec(c).attributes.insert(keyOf(k), qint64(v)), ++rec(c).calls; },
    [](void *c, const char *k, double v) {
        // Wrapped in an object naming the type, since a bare JSON number would not show whether 3
        // came as an integer, a double or a float.
        rec(c).attributes.insert(keyOf(k), QJsonObject{{QStringLiteral("double"), v}}), ++rec(c).calls;
    },
    [](void *c, const char *k, float v) {
        // Widening keeps the float's rounding visible: 0.1f is recorded as about 0.100000001, not
        // 0.1.
        rec(c).attributes.insert(keyOf(k), QJsonObject{{QStringLiteral("float"), double(v)}}), ++rec(c).calls;
    },
    [](void *c, const char *k, double v) {
        rec(c).attributes.insert(keyOf(k), QJsonObject{{QStringLiteral("date"), localTimeText(v)}}), ++rec(c).calls;
    },
    [](void *c, const char *k, const char *v) {
        rec(c).attributes.insert(keyOf(k), QString::fromUtf8(v)), ++rec(c).calls;
    },
    [](void *c, const char *k, const char *const *v, size_t n) {
        QJsonArray list;
        // The length comes from n, so no terminating null is expected; n of 0 records an empty
        // array, which differs from the null entry.
        for (size_t i = 0; i < n; ++i)
            list.append(QString::fromUtf8(v[i]));
        rec(c).attributes.insert(keyOf(k), list), ++rec(c).calls;
    },
};

// Has no destructor: main closes the handle, and both function pointers are valid only until then.
struct Plugin {
    void *handle = nullptr;
    Factory factory = nullptr;
    LiveInstances liveInstances = nullptr;
    QJsonObject extensions;  // extension → content type
};

Plugin load(const QString &manifestPath)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the manifest %1").arg(manifestPath));
    // Broken JSON gives an empty object here, so it is reported further down as a manifest that
    // names no factory.
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    // The importer type names its factories; the first one the library has is used.
    const QJsonArray factories =
        manifest.value(QStringLiteral("types")).toObject().value(QLatin1String(ImporterType)).toArray();
    if (factories.isEmpty())
        fail(QStringLiteral("the manifest names no factory for the importer type"));
    // A relative library name is resolved against the manifest's folder, not the working
    // directory; an absolute one is kept.
    const QString library =
        QFileInfo(manifestPath).dir().filePath(manifest.value(QStringLiteral("library")).toString());
    Plugin plugin;
    // With RTLD_NOW a missing symbol is reported here instead of at some later call into the
    // library; RTLD_LOCAL keeps its symbols from resolving those of other libraries.
    plugin.handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle)
        fail(QStringLiteral("dlopen: %1").arg(QString::fromLocal8Bit(dlerror())));
    // The manifest's order is the order of preference. If the first id's function is not exported
    // but the second's is, the second is taken.
    for (const QJsonValue &id : factories) {
        const QString name = manifest.value(QStringLiteral("factories")).toObject().value(id.toString()).toString();
        if (void *symbol = dlsym(plugin.handle, name.toUtf8().constData())) {
            plugin.factory = reinterpret_cast<Factory>(symbol);
            break;
        }
    }
    if (!plugin.factory)
        fail(QStringLiteral("no factory function found"));
    // Optional: null if the library does not export it, so callers test the pointer and leave out
    // the count.
    plugin.liveInstances = reinterpret_cast<LiveInstances>(dlsym(plugin.handle, "VLMetadataImporterLiveInstances"));
    plugin.extensions = manifest.value(QStringLiteral("extensions")).toObject();
    return plugin;
}

// An instance begins with a pointer to its function table, so the instance pointer is read as a
// pointer to that pointer. It must not be null.
const VLMetadataImporterInterface *table(void *instance)
{
    return *static_cast<const VLMetadataImporterInterface *const *>(instance);
}

// The calls on the factory and the interface, one table.
QJsonObject calls(const Plugin &plugin)
{
    QJsonObject out;
    int factoryCalls = 0;
    // A well-formed id that names an interface rather than a type, to see how the factory answers
    // a type it was not asked to serve.
    const VLUUIDBytes wrong = uuidBytes(QLatin1String(ImporterInterface));
    void *none = plugin.factory(nullptr, &wrong);
    ++factoryCalls;
    out.insert(QStringLiteral("factoryWrongType"), none ? QStringLiteral("instance") : QJsonValue(QJsonValue::Null));
    void *none2 = plugin.factory(nullptr, nullptr);
    ++factoryCalls;
    out.insert(QStringLiteral("factoryNoType"), none2 ? QStringLiteral("instance") : QJsonValue(QJsonValue::Null));

    const VLUUIDBytes type = uuidBytes(QLatin1String(ImporterType));
    void *instance = plugin.factory(nullptr, &type);
    ++factoryCalls;
    out.insert(QStringLiteral("factoryCalls"), factoryCalls);
    // Must come before the first use of table(), which would read through the null pointer.
    if (!instance) {
        out.insert(QStringLiteral("factoryImporterType"), QJsonValue::Null);
        return out;
    }
    out.insert(QStringLiteral("factoryImporterType"), QStringLiteral("instance"));
    out.insert(QStringLiteral("reservedSlotIsNull"), table(instance)->reserved == nullptr);

    QJsonArray queries;
    // Counts the references held: one from the factory, plus one for each query answered with
    // VL_S_OK. With two such answers and the AddRef below it reaches 4, so four releases follow
    // and the list holds five numbers, AddRef's first.
    int references = 1;
    for (const auto &[name, iid] : {std::pair{"IUnknown", IUnknownInterface}, std::pair{"importer", ImporterInterface},
                                    std::pair{"unknown", UnknownInterface}}) {
        void *result = reinterpret_cast<void *>(uintptr_t(1));  // must be overwritten either way
        const int32_t answer = table(instance)->QueryInterface(instance, uuidBytes(QLatin1String(iid)), &result);
        QJsonObject row{{QStringLiteral("interface"), QLatin1String(name)},
                        {QStringLiteral("answer"), qint64(answer)},
                        {QStringLiteral("out"),
                         result == instance      ? QJsonValue(QStringLiteral("instance"))
                             : result == nullptr ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(QStringLiteral("other"))}};
        if (answer == VL_S_OK)
            ++references;
        queries.append(row);
    }
    out.insert(QStringLiteral("queryInterface"), queries);
    QJsonArray releases;
    const uint32_t added = table(instance)->AddRef(instance);
    releases.append(qint64(added));
    ++references;
    // Gives back exactly what was counted; the instance must not be touched after this loop.
    for (int i = 0; i < references; ++i)
        releases.append(qint64(table(instance)->Release(instance)));
    out.insert(QStringLiteral("addRefThenReleases"), releases);
    // Read after the last release, so an instance that stayed alive shows in the number.
    if (plugin.liveInstances)
        out.insert(QStringLiteral("liveInstancesAfter"), qint64(plugin.liveInstances()));
    return out;
}

// Runs all paths through a single importer instance, with a new recording for each, and returns
// the answers, the release counts and, if available, the live instance count.
QJsonObject importFiles(const Plugin &plugin, const QStringList &paths)
{
    const VLUUIDBytes type = uuidBytes(QLatin1String(ImporterType));
    void *unknown = plugin.factory(nullptr, &type);
    if (!unknown)
        fail(QStringLiteral("the factory made no instance"));
    void *importer = nullptr;
    if (table(unknown)->QueryInterface(unknown, uuidBytes(QLatin1String(ImporterInterface)), &importer) != VL_S_OK)
        fail(QStringLiteral("the instance has no importer interface"));

    QJsonObject files;
    for (const QString &path : paths) {
        // Only the part after the last dot counts, and case matters: "a.tar.gz" looks up "gz". An
        // extension the manifest lacks gives an empty content type, and the file is still passed
        // to the importer.
        const QString contentType = plugin.extensions.value(QFileInfo(path).suffix()).toString();
        Recording recording;
        // A copy, so that the context can be set; it and the recording last for this one turn of
        // the loop.
        VLAttributeSink sink = RecordingSink;
        sink.context = &recording;
        const uint8_t answer = table(importer)->GetMetadataForFile(importer, &sink, contentType.toUtf8().constData(),
                                                                   QFile::encodeName(path).constData());
        // Keyed by the name without its folder, so of two paths ending in the same file name only
        // the later one stays in the output.
        files.insert(QFileInfo(path).fileName(),
                     QJsonObject{{QStringLiteral("contentType"), contentType},
                                 {QStringLiteral("answer"), answer != 0},
                                 {QStringLiteral("attributes"), recording.attributes},
                                 {QStringLiteral("sinkCalls"), recording.calls}});
    }
    QJsonArray releases;
    // Two references are held, one from the factory and one from QueryInterface, so both are given
    // back.
    releases.append(qint64(table(importer)->Release(importer)));
    releases.append(qint64(table(unknown)->Release(unknown)));
    QJsonObject out{{QStringLiteral("files"), files}, {QStringLiteral("releases"), releases}};
    if (plugin.liveInstances)
        out.insert(QStringLiteral("liveInstancesAfter"), qint64(plugin.liveInstances()));
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString manifest;
    bool wantCalls = false;
    QStringList paths;
    // A --manifest at the very end has no value and falls through to the paths, which leaves the
    // manifest empty and leads to the usage message. If it is given twice, the last one counts.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--manifest") && i + 1 < args.size())
            manifest = args[++i];
        else if (args[i] == QLatin1String("--calls"))
            wantCalls = true;
        else
            paths.append(args[i]);
    }
    if (manifest.isEmpty())
        fail(QStringLiteral("usage: mdimporter-host --manifest MANIFEST (--calls | FILE...)"));
    const Plugin plugin = load(manifest);
    // With --calls, file paths are ignored; with neither, an instance is still made and the files
    // object is empty.
    const QJsonObject out = wantCalls ? calls(plugin) : importFiles(plugin, paths);
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
    // Flushed before unloading, so the JSON is already out if dlclose fails.
    std::fflush(stdout);
    if (dlclose(plugin.handle) != 0)
        fail(QStringLiteral("dlclose failed"));
    return 0;
}
