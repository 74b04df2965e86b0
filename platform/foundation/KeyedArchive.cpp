#include "platform/foundation/KeyedArchive.h"

#include <optional>

namespace platform {

namespace {

struct Undecodable {
    QString reason;
};

[[noreturn]] void fail(const QString &reason)
{
    throw Undecodable{reason};
}

// The index of a {"CF$UID" = n} reference, or nothing when the value is not one.
std::optional<qint64> uidOf(const Value &value)
{
    if (!value.isDictionary() || value.dictionary().count() != 1)
        return std::nullopt;
    const Value *uid = value.dictionary().find(QStringLiteral("CF$UID"));
    if (!uid || !uid->isNumber())
        return std::nullopt;
    return uid->toInt64();
}

}  // namespace

class KeyedArchiveDecoder {
public:
    KeyedArchiveDecoder(const ValueArray &objects, const QHash<QString, KeyedArchiveClassDecoder> &decoders)
        : m_objects(objects), m_decoders(decoders), m_state(objects.size(), 0), m_memo(objects.size())
    {
    }

    // A value as it stands in an object's fields: a reference is decoded, inline values are
    // themselves.
    Value decodeField(const Value &field)
    {
        if (auto uid = uidOf(field))
            return decodeObject(*uid);
        if (field.isString() || field.isNumber() || field.isData() || field.isDate())
            return field;
        fail(QStringLiteral("a field of an unexpected kind"));
    }

    Value decodeObject(qint64 uid)
    {
        if (uid < 0 || uid >= qint64(m_objects.size()))
            fail(QStringLiteral("a reference outside the object table"));
        const size_t i = size_t(uid);
        if (m_state[i] == 2)
            return m_memo[i];
        if (m_state[i] == 1)
            fail(QStringLiteral("an object refers to itself"));
        // References nest like containers: a long chain would otherwise exhaust the stack.
        if (m_depth >= kMaxDepth)
            fail(QStringLiteral("objects nested too deeply"));
        m_state[i] = 1;
        ++m_depth;
        m_memo[i] = decodeAt(i);
        --m_depth;
        m_state[i] = 2;
        return m_memo[i];
    }

private:
    Value decodeAt(size_t i)
    {
        const Value &object = m_objects[i];
        if (object.isString())
            return object.string() == QLatin1String("$null") ? Value() : object;
        if (object.isNumber() || object.isData() || object.isDate())
            return object;
        if (!object.isDictionary())
            fail(QStringLiteral("an object of an unexpected kind"));
        const Dictionary &fields = object.dictionary();
        const Value classReference = fields.value(QStringLiteral("$class"));
        const auto classUid = uidOf(classReference);
        if (!classUid || *classUid < 0 || *classUid >= qint64(m_objects.size()))
            fail(QStringLiteral("an object without a class"));
        const Value &classDescription = m_objects[size_t(*classUid)];
        const QString className =
            classDescription.isDictionary() ? classDescription[QStringLiteral("$classname")].toString() : QString();
        return decodeClass(className, fields);
    }

    Value decodeList(const Dictionary &fields, const char *key)
    {
        const Value list = fields.value(QString::fromLatin1(key));
        if (!list.isArray())
            fail(QStringLiteral("a collection without its list"));
        ValueArray out;
        out.reserve(list.array().size());
        for (const Value &element : list.array())
            out.push_back(decodeField(element));
        return Value(std::move(out));
    }

    Value decodeClass(const QString &name, const Dictionary &fields)
    {
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            const Value s = fields.value(QStringLiteral("NS.string"));
            if (!s.isString())
                fail(QStringLiteral("a string without its text"));
            return s;
        }
        if (name == QLatin1String("NSDate")) {
            const Value t = fields.value(QStringLiteral("NS.time"));
            if (!t.isNumber())
                fail(QStringLiteral("a date without its time"));
            return Value::date(t.toDouble());
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            const Value d = fields.value(QStringLiteral("NS.data"));
            if (!d.isData())
                fail(QStringLiteral("data without its bytes"));
            return d;
        }
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray") ||
            name == QLatin1String("NSSet") || name == QLatin1String("NSMutableSet"))
            return decodeList(fields, "NS.objects");
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            const Value keys = decodeList(fields, "NS.keys");
            const Value values = decodeList(fields, "NS.objects");
            if (keys.array().size() != values.array().size())
                fail(QStringLiteral("a dictionary whose keys and values differ in number"));
            std::vector<Dictionary::Entry> entries;
            for (size_t k = 0; k < keys.array().size(); ++k) {
                if (!keys.array()[k].isString())
                    fail(QStringLiteral("a dictionary key that is no string"));
                entries.emplace_back(keys.array()[k].string(), values.array()[k]);
            }
            return Value(Dictionary::fromEntries(std::move(entries)));
        }
        const auto decoder = m_decoders.find(name);
        if (decoder == m_decoders.end())
            fail(QStringLiteral("an object of the class \"%1\"").arg(name));
        return (*decoder)(KeyedArchiveObject(*this, fields));
    }

    const ValueArray &m_objects;
    const QHash<QString, KeyedArchiveClassDecoder> &m_decoders;
    std::vector<char> m_state;  // 0 not met, 1 in progress, 2 decoded
    std::vector<Value> m_memo;
    static constexpr int kMaxDepth = 512;
    int m_depth = 0;
};

bool KeyedArchiveObject::containsValueForKey(const QString &key) const
{
    return m_fields.contains(key);
}

Value KeyedArchiveObject::decodeObjectForKey(const QString &key) const
{
    const Value *field = m_fields.find(key);
    return field ? m_decoder.decodeField(*field) : Value();
}

KeyedArchiveResult decodeKeyedArchive(const QByteArray &bytes,
                                      const QHash<QString, KeyedArchiveClassDecoder> &classDecoders,
                                      const PropertyListLimits &limits)
{
    KeyedArchiveResult result;
    const PropertyListResult list = parsePropertyList(bytes, limits);
    if (!list.ok()) {
        result.error = list.error;
        return result;
    }
    const Value &archive = list.value;
    const Value objects = archive.isDictionary() ? archive[QStringLiteral("$objects")] : Value();
    const Value top = archive.isDictionary() ? archive[QStringLiteral("$top")] : Value();
    const auto root = top.isDictionary() ? uidOf(top[QStringLiteral("root")]) : std::nullopt;
    if (!objects.isArray() || !root) {
        result.error = QStringLiteral("not a keyed archive");
        return result;
    }
    try {
        KeyedArchiveDecoder decoder(objects.array(), classDecoders);
        result.root = decoder.decodeObject(*root);
    } catch (const Undecodable &u) {
        result.error = u.reason;
    }
    return result;
}

}  // namespace platform
