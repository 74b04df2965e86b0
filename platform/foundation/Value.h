#pragma once

// The one dynamic value type of the program: what the model calls "an object", "a value" or
// "a dictionary". Equality follows the platform's isEqual: numbers by value across kinds,
// strings by UTF-16 units, containers element by element, objects by their own isEqual.

#include "platform/foundation/Uuid.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <atomic>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Object;
class StyledText;
class Value;
class Dictionary;

using ValueArray = std::vector<Value>;

class Value {
public:
    enum class Type {
        Nil,
        Null,
        Bool,
        Int,
        Float,
        Double,
        String,
        Date,
        Data,
        StyledText,
        Array,
        Dictionary,
        Object,
        Uuid,
        NotApplicable,
        NoSelection,
        MultipleValues,
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b);
    Value(int i);
    Value(unsigned i);
    Value(long i);
    Value(long long i);
    Value(unsigned long i);
    Value(unsigned long long i);
    Value(float f);
    Value(double d);
    Value(const QString &s);
    Value(QString &&s);
    Value(const char *utf8);
    Value(const QByteArray &data);
    Value(std::shared_ptr<const StyledText> text);
    Value(ValueArray array);
    Value(Dictionary dictionary);
    Value(std::shared_ptr<Object> object);
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> object) : Value(std::static_pointer_cast<Object>(std::move(object)))
    {
    }
    Value(const Uuid &uuid);

    static Value null();
    static Value notApplicable();
    static Value noSelection();
    static Value multipleValues();
    // Seconds since 1 January 2001 00:00 UTC.
    static Value date(double secondsSince2001);

    Type type() const { return m_type; }
    bool isNil() const { return m_type == Type::Nil; }
    bool isNull() const { return m_type == Type::Null; }
    bool isNilOrNull() const { return m_type == Type::Nil || m_type == Type::Null; }
    bool isNumber() const;
    bool isString() const { return m_type == Type::String; }
    bool isDate() const { return m_type == Type::Date; }
    bool isData() const { return m_type == Type::Data; }
    bool isStyledText() const { return m_type == Type::StyledText; }
    bool isArray() const { return m_type == Type::Array; }
    bool isDictionary() const { return m_type == Type::Dictionary; }
    bool isObject() const { return m_type == Type::Object; }
    bool isUuid() const { return m_type == Type::Uuid; }
    // NotApplicable, NoSelection or MultipleValues.
    bool isMarker() const;

    // nil, Null and "" are empty; nothing else is (an empty array or styled text is not).
    bool isEmpty() const;

    // The platform's isEqual: (nil equals only nil; each marker only itself).
    bool isEqual(const Value &other) const;
    bool operator==(const Value &other) const { return isEqual(other); }
    bool operator!=(const Value &other) const { return !isEqual(other); }

    // Conversions as the platform's boolValue, intValue, doubleValue and stringValue.
    bool toBool() const;
    int toInt() const;
    int64_t toInt64() const;
    double toDouble() const;
    // Strings as they are, numbers as C-locale text, styled text as its plain text, nil/Null as "".
    QString toString() const;
    // What %@ prints: like toString, with containers and objects described.
    QString description() const;

    // Typed access; each answers an empty value of its type when the value is of another type.
    QString string() const;
    double dateValue() const;
    QByteArray data() const;
    std::shared_ptr<const StyledText> styledText() const;
    const ValueArray &array() const;
    const Dictionary &dictionary() const;
    std::shared_ptr<Object> object() const;
    // The object without taking a reference (null for another type), for a pass over many
    // values that stay alive meanwhile.
    Object *objectPointer() const;
    template <typename T>
    std::shared_ptr<T> objectAs() const
    {
        return std::dynamic_pointer_cast<T>(object());
    }
    Uuid uuid() const;

    // Shortcuts for containers.
    int count() const;
    Value at(int index) const;
    Value operator[](const QString &key) const;

    // Raw numeric content for callers that switch on type.
    int64_t intValue() const;

    size_t hash() const;

    using Storage =
        std::variant<std::monostate, int64_t, double, QString, QByteArray, std::shared_ptr<const void>, Uuid>;

private:
    static Value marker(Type t);
    Type m_type = Type::Nil;
    // int64 for Bool and Int, double for Float (widened), Double and Date; shared for
    // arrays, dictionaries, styled text and objects.
    Storage m_storage;
};

// An ordered dictionary with string keys: iteration is in insertion order, as property lists
// and attribute tables keep it. Small by nature, so lookups are linear.
class Dictionary {
public:
    using Entry = std::pair<QString, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool contains(const QString &key) const;
    // nil when absent.
    Value value(const QString &key) const;
    const Value *find(const QString &key) const;
    // Replaces in place when present, else appends.
    void set(const QString &key, Value value);
    // The dictionary that set() called on each entry in turn would build, in time linear in the
    // entries (set() searches the keys, so building a large dictionary with it is quadratic).
    static Dictionary fromEntries(std::vector<Entry> entries);
    bool remove(const QString &key);
    std::vector<QString> keys() const;

    const std::vector<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    bool isEqual(const Dictionary &other) const;

private:
    std::vector<Entry> m_entries;
};

// The platform's leading-number parse used by intValue and doubleValue on strings:
// C locale, leading white space, optional sign, the leading number, else 0.
double parseLeadingDouble(const QString &s);
int64_t parseLeadingInteger(const QString &s);
// boolValue of a string: after white space, sign and zeros, YES on Y, y, T, t or 1-9.
bool parseBoolString(const QString &s);
// Shortest round-trip text of a number, C locale, as a plain decimal from 1e-5 to below 1e16.
QString numberText(double d);
QString numberText(float f);

const char *typeName(Value::Type type);

namespace detail {
// How the foundation compares and prints styled text without linking the text library (which needs
// QtGui): the text library sets these when it makes its first styled value.
struct StyledTextOps {
    bool (*isEqual)(const StyledText &, const StyledText &);
    QString (*plainText)(const StyledText &);
};
extern std::atomic<const StyledTextOps *> styledTextOps;
}  // namespace detail

}  // namespace platform

template <>
struct std::hash<platform::Value> {
    size_t operator()(const platform::Value &v) const { return v.hash(); }
};
