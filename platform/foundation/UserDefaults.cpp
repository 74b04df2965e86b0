#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>

namespace platform {

namespace {

const QString FileName = QStringLiteral("preferences.json");
const QString FormatName = QStringLiteral("Vellowick Library preferences");
constexpr int FormatVersion = 1;
// A preferences file is a few kilobytes; anything this large is not one.
constexpr qint64 MaximumFileSize = 32 * 1024 * 1024;

// ---- the typed JSON encoding: every value is an object with one member naming its kind ----
// Numbers travel as text so that 64-bit integers and shortest round-trip floats stay exact.

template <typename T>
QString numberToText(T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

template <typename T>
std::optional<T> numberFromText(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    const QByteArray text = json.toString().toLatin1();
    T value{};
    const char *begin = text.constData(), *end = begin + text.size();
    auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || text.isEmpty())
        return std::nullopt;
    return value;
}

bool isStorable(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float:
    case Value::Type::Double:
    case Value::Type::String:
    case Value::Type::Date:
    case Value::Type::Data:
    case Value::Type::Uuid:
        return true;
    case Value::Type::Array:
        for (const Value &element : value.array())
            if (!isStorable(element))
                return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto &entry : value.dictionary())
            if (!isStorable(entry.second))
                return false;
        return true;
    default:
        return false;
    }
}

QJsonObject tagged(const char *tag, QJsonValue content)
{
    QJsonObject object;
    object.insert(QLatin1String(tag), std::move(content));
    return object;
}

QJsonValue encode(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return tagged("null", QJsonValue::Null);
    case Value::Type::Bool:
        return tagged("bool", value.toBool());
    case Value::Type::Int:
        return tagged("int", numberToText(value.toInt64()));
    case Value::Type::Float:
        return tagged("float", numberToText(float(value.toDouble())));
    case Value::Type::Double:
        return tagged("real", numberToText(value.toDouble()));
    case Value::Type::String:
        return tagged("string", value.string());
    case Value::Type::Date:
        return tagged("date", numberToText(value.dateValue()));
    case Value::Type::Data:
        return tagged("data", QString::fromLatin1(value.data().toBase64()));
    case Value::Type::Uuid:
        return tagged("uuid", value.uuid().toString());
    case Value::Type::Array: {
        QJsonArray array;
        for (const Value &element : value.array())
            array.append(encode(element));
        return tagged("array", array);
    }
    case Value::Type::Dictionary: {
        // Pairs rather than a JSON object, which would lose the dictionary's order.
        QJsonArray pairs;
        for (const auto &entry : value.dictionary())
            pairs.append(QJsonArray{entry.first, encode(entry.second)});
        return tagged("dict", pairs);
    }
    default:
        return QJsonValue::Undefined;
    }
}

std::optional<Value> decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1)
        return std::nullopt;
    const QString tag = object.begin().key();
    const QJsonValue content = object.begin().value();
    if (tag == QLatin1String("null"))
        return content.isNull() ? std::optional<Value>(Value::null()) : std::nullopt;
    if (tag == QLatin1String("bool"))
        return content.isBool() ? std::optional<Value>(Value(content.toBool())) : std::nullopt;
    if (tag == QLatin1String("int")) {
        auto n = numberFromText<long long>(content);
        return n ? std::optional<Value>(Value(*n)) : std::nullopt;
    }
    if (tag == QLatin1String("float")) {
        auto n = numberFromText<float>(content);
        return n ? std::optional<Value>(Value(*n)) : std::nullopt;
    }
    if (tag == QLatin1String("real")) {
        auto n = numberFromText<double>(content);
        return n ? std::optional<Value>(Value(*n)) : std::nullopt;
    }
    if (tag == QLatin1String("date")) {
        auto n = numberFromText<double>(content);
        return n ? std::optional<Value>(Value::date(*n)) : std::nullopt;
    }
    if (tag == QLatin1String("string"))
        return content.isString() ? std::optional<Value>(Value(content.toString())) : std::nullopt;
    if (tag == QLatin1String("data")) {
        if (!content.isString())
            return std::nullopt;
        auto result =
            QByteArray::fromBase64Encoding(content.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return result ? std::optional<Value>(Value(*result)) : std::nullopt;
    }
    if (tag == QLatin1String("uuid")) {
        Uuid uuid = Uuid::fromString(content.toString());
        return uuid.isValid() ? std::optional<Value>(Value(uuid)) : std::nullopt;
    }
    if (tag == QLatin1String("array")) {
        if (!content.isArray())
            return std::nullopt;
        ValueArray array;
        for (const QJsonValue &element : content.toArray()) {
            auto v = decode(element);
            if (!v)
                return std::nullopt;
            array.push_back(std::move(*v));
        }
        return Value(std::move(array));
    }
    if (tag == QLatin1String("dict")) {
        if (!content.isArray())
            return std::nullopt;
        std::vector<Dictionary::Entry> entries;
        for (const QJsonValue &pair : content.toArray()) {
            const QJsonArray entry = pair.toArray();
            if (entry.size() != 2 || !entry.at(0).isString())
                return std::nullopt;
            auto v = decode(entry.at(1));
            if (!v)
                return std::nullopt;
            entries.emplace_back(entry.at(0).toString(), std::move(*v));
        }
        return Value(Dictionary::fromEntries(std::move(entries)));
    }
    return std::nullopt;
}

void requireMainThread(const char *what)
{
    if (!RunLoop::isMainThread())
        throw Exception(InternalInconsistencyException,
                        QStringLiteral("UserDefaults::%1 called off the main thread").arg(QLatin1String(what)));
}

}  // namespace

// ---- shared state ----

struct UserDefaults::Impl : std::enable_shared_from_this<UserDefaults::Impl> {
    QString filePath;
    // The file held something that could not be read: it is copied aside before the first save
    // replaces it, so that what it held can still be recovered.
    bool keepDamagedFile = false;

    mutable std::shared_mutex mutex;
    Dictionary registration;
    Dictionary user;
    bool dirty = false;

    // Main thread only.
    bool savePending = false;

    struct ObserverEntry {
        uint64_t id;
        QString key;
        std::shared_ptr<const Observer> fn;
    };
    std::mutex observerMutex;
    std::vector<ObserverEntry> observers;
    uint64_t nextObserverId = 1;

    void load();
    bool save();
    void changed(const QString &key);
    void scheduleSave();
    void notify(const QString &key);
    bool isObserverRegistered(uint64_t id);
    void removeObserver(uint64_t id);
};

void UserDefaults::Impl::load()
{
    if (filePath.isEmpty())
        return;
    QFile file(filePath);
    if (!file.exists())
        return;
    if (file.size() > MaximumFileSize) {
        log("Preferences file %@ is too large to be preferences; starting with empty preferences", {Value(filePath)});
        keepDamagedFile = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log("Cannot read the preferences file %@: %@", {Value(filePath), Value(file.errorString())});
        return;
    }
    // Sized by the file: a read of the cap itself would allocate the whole cap every time.
    const QByteArray bytes = file.read(std::min(file.size(), MaximumFileSize) + 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        root.value(QLatin1String("format")).toString() != FormatName ||
        !root.value(QLatin1String("values")).isObject()) {
        const QString reason = error.error != QJsonParseError::NoError
            ? QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset)
            : QStringLiteral("not a preferences file");
        log("Preferences file %@ is damaged (%@); starting with empty preferences", {Value(filePath), Value(reason)});
        keepDamagedFile = !bytes.isEmpty();
        return;
    }
    if (root.value(QLatin1String("version")).toInt() > FormatVersion)
        log("Preferences file %@ comes from a newer version; reading what is understood", {Value(filePath)});
    const QJsonObject values = root.value(QLatin1String("values")).toObject();
    std::vector<Dictionary::Entry> loaded;
    for (auto it = values.begin(); it != values.end(); ++it) {
        auto value = decode(it.value());
        if (!value) {
            log("Preferences file %@: ignoring the unreadable value of key %@", {Value(filePath), Value(it.key())});
            continue;
        }
        loaded.emplace_back(it.key(), std::move(*value));
    }
    std::unique_lock lock(mutex);
    user = Dictionary::fromEntries(std::move(loaded));
}

bool UserDefaults::Impl::save()
{
    if (filePath.isEmpty()) {
        std::unique_lock lock(mutex);
        dirty = false;
        return true;
    }
    QJsonObject values;
    {
        std::shared_lock lock(mutex);
        if (!dirty)
            return true;
        for (const auto &entry : user)
            values.insert(entry.first, encode(entry.second));
    }
    QJsonObject root;
    root.insert(QLatin1String("format"), FormatName);
    root.insert(QLatin1String("version"), FormatVersion);
    root.insert(QLatin1String("values"), values);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    const QString folder = QFileInfo(filePath).absolutePath();
    QString error;
    if (!QDir().mkpath(folder)) {
        log("Cannot create the preferences folder %@", {Value(folder)});
        return false;
    }
    if (keepDamagedFile && QFileInfo::exists(filePath)) {
        QString kept = filePath + QStringLiteral(".damaged");
        for (int n = 2; QFileInfo::exists(kept) && n < 1000; ++n)
            kept = filePath + QStringLiteral(".damaged %1").arg(n);
        if (!QFile::copy(filePath, kept)) {
            log("Cannot keep the damaged preferences file %@; not saving over it", {Value(filePath)});
            return false;
        }
        log("Kept the damaged preferences file as %@", {Value(kept)});
        keepDamagedFile = false;
    }
    if (!paths::writeFileAtomically(filePath, bytes, &error)) {
        log("Cannot save the preferences: %@", {Value(error)});
        return false;
    }
    // Writes happen on the main thread, as this does, so none came in since the copy.
    std::unique_lock lock(mutex);
    dirty = false;
    return true;
}

static const QString &saveTag()
{
    static const auto *tag = new QString(QStringLiteral("platform::UserDefaults save"));
    return *tag;
}

void UserDefaults::Impl::scheduleSave()
{
    // The flag alone is not enough: the run loop drops pending calls (clock switches, shutDown)
    // and a save dropped that way would leave it set for good.
    if ((savePending && RunLoop::main().isPending(this, saveTag())) || filePath.isEmpty())
        return;
    savePending = true;
    std::weak_ptr<Impl> weak = shared_from_this();
    RunLoop::main().after(0, this, saveTag(), [weak] {
        if (auto self = weak.lock()) {
            self->savePending = false;
            self->save();
        }
    });
}

void UserDefaults::Impl::changed(const QString &key)
{
    scheduleSave();
    notify(key);
}

bool UserDefaults::Impl::isObserverRegistered(uint64_t id)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    for (const auto &entry : observers)
        if (entry.id == id)
            return true;
    return false;
}

void UserDefaults::Impl::removeObserver(uint64_t id)
{
    std::shared_ptr<const Observer> released;
    std::lock_guard<std::mutex> lock(observerMutex);
    for (auto it = observers.begin(); it != observers.end(); ++it) {
        if (it->id == id) {
            released = std::move(it->fn);
            observers.erase(it);
            break;
        }
    }
}

void UserDefaults::Impl::notify(const QString &key)
{
    std::vector<ObserverEntry> matching;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        for (const auto &entry : observers)
            if (entry.key.isEmpty() || entry.key == key)
                matching.push_back(entry);
    }
    // An observer may remove itself or another one while being called; a removed one is skipped.
    for (const auto &entry : matching)
        if (isObserverRegistered(entry.id))
            (*entry.fn)(key);
}

// ---- observation handles ----

struct UserDefaults::Observation::Token {
    std::weak_ptr<UserDefaults::Impl> impl;
    uint64_t id = 0;
};

UserDefaults::Observation::Observation(Observation &&other) noexcept : m_token(std::move(other.m_token)) {}

UserDefaults::Observation &UserDefaults::Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        reset();
        m_token = std::move(other.m_token);
    }
    return *this;
}

UserDefaults::Observation::~Observation()
{
    reset();
}

void UserDefaults::Observation::reset()
{
    if (!m_token)
        return;
    if (auto impl = m_token->impl.lock())
        impl->removeObserver(m_token->id);
    m_token.reset();
}

bool UserDefaults::Observation::isActive() const
{
    if (!m_token)
        return false;
    auto impl = m_token->impl.lock();
    return impl && impl->isObserverRegistered(m_token->id);
}

UserDefaults::Observation UserDefaults::observe(const QString &key, Observer observer)
{
    Observation observation;
    if (!observer)
        return observation;
    auto token = std::make_shared<Observation::Token>();
    token->impl = d;
    {
        std::lock_guard<std::mutex> lock(d->observerMutex);
        token->id = d->nextObserverId++;
        d->observers.push_back({token->id, key, std::make_shared<const Observer>(std::move(observer))});
    }
    observation.m_token = std::move(token);
    return observation;
}

// ---- instances ----

QString UserDefaults::defaultFilePath()
{
    return paths::configFolder() + u'/' + FileName;
}

UserDefaults &UserDefaults::standard()
{
    static auto *mutex = new std::mutex;
    // Every instance ever answered, the current one last. A replaced instance stays alive, so
    // references to it stay valid.
    static auto *instances = new std::vector<UserDefaults *>;
    const QString path = defaultFilePath();
    std::lock_guard<std::mutex> lock(*mutex);
    if (instances->empty() || instances->back()->filePath() != path)
        instances->push_back(new UserDefaults(path));
    return *instances->back();
}

UserDefaults::UserDefaults(const QString &filePath) : d(std::make_shared<Impl>())
{
    d->filePath = filePath;
    d->load();
}

UserDefaults::~UserDefaults()
{
    RunLoop::main().cancel(d.get(), saveTag());  // a later instance may get this address
    if (hasUnsavedChanges())
        d->save();
}

QString UserDefaults::filePath() const
{
    return d->filePath;
}

void UserDefaults::registerDefaults(const Dictionary &defaults)
{
    requireMainThread("registerDefaults");
    std::unique_lock lock(d->mutex);
    for (const auto &entry : defaults)
        d->registration.set(entry.first, entry.second);
}

Value UserDefaults::registeredValue(const QString &key) const
{
    std::shared_lock lock(d->mutex);
    return d->registration.value(key);
}

Value UserDefaults::objectForKey(const QString &key) const
{
    std::shared_lock lock(d->mutex);
    if (const Value *v = d->user.find(key))
        return *v;
    return d->registration.value(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return objectForKey(key).toBool();
}

int64_t UserDefaults::integerForKey(const QString &key) const
{
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.toInt64() : 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.toDouble() : 0;
}

float UserDefaults::floatForKey(const QString &key) const
{
    return float(doubleForKey(key));
}

QString UserDefaults::stringForKey(const QString &key) const
{
    Value v = objectForKey(key);
    if (v.isString() || v.isNumber())
        return v.toString();
    return QString();
}

ValueArray UserDefaults::arrayForKey(const QString &key) const
{
    Value v = objectForKey(key);
    return v.isArray() ? v.array() : ValueArray();
}

Dictionary UserDefaults::dictionaryForKey(const QString &key) const
{
    Value v = objectForKey(key);
    return v.isDictionary() ? v.dictionary() : Dictionary();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    Value v = objectForKey(key);
    return v.isData() ? v.data() : QByteArray();
}

bool UserDefaults::hasUserValue(const QString &key) const
{
    std::shared_lock lock(d->mutex);
    return d->user.contains(key);
}

Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::shared_lock lock(d->mutex);
    Dictionary merged = d->registration;
    for (const auto &entry : d->user)
        merged.set(entry.first, entry.second);
    return merged;
}

Dictionary UserDefaults::persistentDomain() const
{
    std::shared_lock lock(d->mutex);
    return d->user;
}

void UserDefaults::setObject(const Value &value, const QString &key)
{
    if (value.isNil()) {
        removeObjectForKey(key);
        return;
    }
    requireMainThread("setObject");
    if (!isStorable(value)) {
        log("Refusing to store a value of kind %@ for the preferences key %@",
            {Value(typeName(value.type())), Value(key)});
        return;
    }
    {
        std::unique_lock lock(d->mutex);
        d->user.set(key, value);
        d->dirty = true;
    }
    d->changed(key);
}

void UserDefaults::setBool(bool value, const QString &key)
{
    setObject(Value(value), key);
}

void UserDefaults::setInteger(int64_t value, const QString &key)
{
    setObject(Value(static_cast<long long>(value)), key);
}

void UserDefaults::setDouble(double value, const QString &key)
{
    setObject(Value(value), key);
}

void UserDefaults::setFloat(float value, const QString &key)
{
    setObject(Value(value), key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    requireMainThread("removeObjectForKey");
    {
        std::unique_lock lock(d->mutex);
        if (d->user.remove(key))
            d->dirty = true;
    }
    d->changed(key);
}

void UserDefaults::writeFirstRunValues(const std::vector<std::pair<QString, Value>> &firstRunValues)
{
    const Value sentinel(FirstRunSentinel);
    for (const auto &[key, value] : firstRunValues)
        if (registeredValue(key).isEqual(sentinel) && objectForKey(key).isEqual(sentinel))
            setObject(value, key);
}

bool UserDefaults::synchronize()
{
    requireMainThread("synchronize");
    return d->save();
}

bool UserDefaults::hasUnsavedChanges() const
{
    std::shared_lock lock(d->mutex);
    return d->dirty;
}

}  // namespace platform
