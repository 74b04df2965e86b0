#include "platform/foundation/Value.h"

#include "platform/foundation/Object.h"

#include <QHash>
#include <QHashFunctions>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstring>

namespace platform {

// ---- Dictionary ----

Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
    for (const auto &e : entries)
        set(e.first, e.second);
}

const Value *Dictionary::find(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

bool Dictionary::contains(const QString &key) const
{
    return find(key) != nullptr;
}

Value Dictionary::value(const QString &key) const
{
    const Value *v = find(key);
    return v ? *v : Value();
}

void Dictionary::set(const QString &key, Value value)
{
    for (auto &e : m_entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

Dictionary Dictionary::fromEntries(std::vector<Entry> entries)
{
    Dictionary out;
    out.m_entries.reserve(entries.size());
    QHash<QString, size_t> seen;
    seen.reserve(qsizetype(entries.size()));
    for (Entry &e : entries) {
        auto it = seen.constFind(e.first);
        if (it != seen.cend()) {
            out.m_entries[*it].second = std::move(e.second);
            continue;
        }
        seen.insert(e.first, out.m_entries.size());
        out.m_entries.push_back(std::move(e));
    }
    return out;
}

bool Dictionary::remove(const QString &key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<QString> Dictionary::keys() const
{
    std::vector<QString> k;
    k.reserve(m_entries.size());
    for (const auto &e : m_entries)
        k.push_back(e.first);
    return k;
}

bool Dictionary::isEqual(const Dictionary &other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (const auto &e : m_entries) {
        const Value *v = other.find(e.first);
        if (!v || !v->isEqual(e.second))
            return false;
    }
    return true;
}

// ---- Value ----

Value::Value(bool b) : m_type(Type::Bool), m_storage(int64_t(b ? 1 : 0)) {}
Value::Value(int i) : m_type(Type::Int), m_storage(int64_t(i)) {}
Value::Value(unsigned i) : m_type(Type::Int), m_storage(int64_t(i)) {}
Value::Value(long i) : m_type(Type::Int), m_storage(int64_t(i)) {}
Value::Value(long long i) : m_type(Type::Int), m_storage(int64_t(i)) {}
Value::Value(unsigned long i) : m_type(Type::Int), m_storage(int64_t(i)) {}
Value::Value(unsigned long long i) : m_type(Type::Int), m_storage(int64_t(i)) {}
Value::Value(float f) : m_type(Type::Float), m_storage(double(f)) {}
Value::Value(double d) : m_type(Type::Double), m_storage(d) {}
Value::Value(const QString &s) : m_type(Type::String), m_storage(s) {}
Value::Value(QString &&s) : m_type(Type::String), m_storage(std::move(s)) {}
Value::Value(const char *utf8) : m_type(Type::String), m_storage(QString::fromUtf8(utf8)) {}
Value::Value(const QByteArray &data) : m_type(Type::Data), m_storage(data) {}
Value::Value(const Uuid &uuid) : m_type(Type::Uuid), m_storage(uuid) {}

std::atomic<const detail::StyledTextOps *> detail::styledTextOps{nullptr};

// Value(std::shared_ptr<const StyledText>) is defined by the text library, beside the class.

Value::Value(ValueArray array)
    : m_type(Type::Array), m_storage(std::shared_ptr<const void>(std::make_shared<const ValueArray>(std::move(array))))
{
}

Value::Value(Dictionary dictionary)
    : m_type(Type::Dictionary),
      m_storage(std::shared_ptr<const void>(std::make_shared<const Dictionary>(std::move(dictionary))))
{
}

Value::Value(std::shared_ptr<Object> object)
{
    if (object) {
        m_type = Type::Object;
        m_storage = std::shared_ptr<const void>(std::move(object));
    }
}

Value Value::marker(Type t)
{
    // Markers and Null carry no payload; the type is the whole value.
    Value v;
    v.m_type = t;
    return v;
}

Value Value::null()
{
    return marker(Type::Null);
}
Value Value::notApplicable()
{
    return marker(Type::NotApplicable);
}
Value Value::noSelection()
{
    return marker(Type::NoSelection);
}
Value Value::multipleValues()
{
    return marker(Type::MultipleValues);
}

Value Value::date(double secondsSince2001)
{
    Value v(secondsSince2001);
    v.m_type = Type::Date;
    return v;
}

bool Value::isNumber() const
{
    return m_type == Type::Bool || m_type == Type::Int || m_type == Type::Float || m_type == Type::Double;
}

bool Value::isMarker() const
{
    return m_type == Type::NotApplicable || m_type == Type::NoSelection || m_type == Type::MultipleValues;
}

bool Value::isEmpty() const
{
    return m_type == Type::Nil || m_type == Type::Null || (m_type == Type::String && string().isEmpty());
}

int64_t Value::intValue() const
{
    if (auto p = std::get_if<int64_t>(&m_storage))
        return *p;
    if (auto d = std::get_if<double>(&m_storage))
        return std::isfinite(*d) ? int64_t(*d) : 0;
    return 0;
}

static double numericDouble(const Value::Storage &s)
{
    if (auto p = std::get_if<int64_t>(&s))
        return double(*p);
    if (auto d = std::get_if<double>(&s))
        return *d;
    return 0;
}

bool Value::isEqual(const Value &other) const
{
    if (isNumber() && other.isNumber()) {
        if ((m_type == Type::Bool || m_type == Type::Int) && (other.m_type == Type::Bool || other.m_type == Type::Int))
            return std::get<int64_t>(m_storage) == std::get<int64_t>(other.m_storage);
        return numericDouble(m_storage) == numericDouble(other.m_storage);
    }
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Nil:
    case Type::Null:
    case Type::NotApplicable:
    case Type::NoSelection:
    case Type::MultipleValues:
        return true;
    case Type::String: {
        // QString's == without its general comparison's set-up (a selection compares many).
        const QString &a = std::get<QString>(m_storage), &b = std::get<QString>(other.m_storage);
        return a.size() == b.size() &&
            (a.constData() == b.constData() ||
             std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
    }
    case Type::Date:
        return std::get<double>(m_storage) == std::get<double>(other.m_storage);
    case Type::Data:
        return std::get<QByteArray>(m_storage) == std::get<QByteArray>(other.m_storage);
    case Type::Uuid:
        return std::get<Uuid>(m_storage) == std::get<Uuid>(other.m_storage);
    case Type::StyledText: {
        auto a = styledText(), b = other.styledText();
        return a == b || detail::styledTextOps.load(std::memory_order_acquire)->isEqual(*a, *b);
    }
    case Type::Array: {
        const ValueArray &a = array(), &b = other.array();
        if (&a == &b)
            return true;
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].isEqual(b[i]))
                return false;
        return true;
    }
    case Type::Dictionary:
        return &dictionary() == &other.dictionary() || dictionary().isEqual(other.dictionary());
    case Type::Object: {
        auto a = object(), b = other.object();
        return a == b || a->isEqual(*b);
    }
    default:
        return false;
    }
}

bool Value::toBool() const
{
    switch (m_type) {
    case Type::Bool:
    case Type::Int:
        return std::get<int64_t>(m_storage) != 0;
    case Type::Float:
    case Type::Double:
        return std::get<double>(m_storage) != 0;
    case Type::String:
        return parseBoolString(string());
    default:
        return false;
    }
}

int64_t Value::toInt64() const
{
    switch (m_type) {
    case Type::Bool:
    case Type::Int:
        return std::get<int64_t>(m_storage);
    case Type::Float:
    case Type::Double:
    case Type::Date: {
        double d = std::get<double>(m_storage);
        if (!std::isfinite(d))
            return 0;
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return int64_t(d);
    }
    case Type::String:
        return parseLeadingInteger(string());
    default:
        return 0;
    }
}

int Value::toInt() const
{
    int64_t v = toInt64();
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int(v);
}

double Value::toDouble() const
{
    switch (m_type) {
    case Type::Bool:
    case Type::Int:
        return double(std::get<int64_t>(m_storage));
    case Type::Float:
    case Type::Double:
    case Type::Date:
        return std::get<double>(m_storage);
    case Type::String:
        return parseLeadingDouble(string());
    default:
        return 0;
    }
}

QString Value::toString() const
{
    switch (m_type) {
    case Type::String:
        return std::get<QString>(m_storage);
    case Type::Bool:
    case Type::Int:
        return QString::number(std::get<int64_t>(m_storage));
    case Type::Float:
        return numberText(float(std::get<double>(m_storage)));
    case Type::Double:
        return numberText(std::get<double>(m_storage));
    case Type::StyledText:
        return detail::styledTextOps.load(std::memory_order_acquire)->plainText(*styledText());
    case Type::Uuid:
        return uuid().toString();
    case Type::Nil:
    case Type::Null:
        return QString();
    default:
        return description();
    }
}

QString Value::description() const
{
    switch (m_type) {
    case Type::Nil:
        return QStringLiteral("(null)");
    case Type::Null:
        return QStringLiteral("<null>");
    case Type::NotApplicable:
        return QStringLiteral("<NOT APPLICABLE MARKER>");
    case Type::NoSelection:
        return QStringLiteral("<NO SELECTION MARKER>");
    case Type::MultipleValues:
        return QStringLiteral("<MULTIPLE VALUES MARKER>");
    case Type::Date:
        return QStringLiteral("%1").arg(numberText(std::get<double>(m_storage)));
    case Type::Data:
        return QStringLiteral("<%1>").arg(QString::fromLatin1(data().toHex()));
    case Type::Array: {
        QStringList parts;
        for (const Value &v : array())
            parts << v.description();
        return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    case Type::Dictionary: {
        QStringList parts;
        for (const auto &e : dictionary())
            parts << e.first + QStringLiteral(" = ") + e.second.description();
        return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
    }
    case Type::Object:
        return object()->description();
    default:
        return toString();
    }
}

QString Value::string() const
{
    if (auto p = std::get_if<QString>(&m_storage))
        return *p;
    return QString();
}

double Value::dateValue() const
{
    return m_type == Type::Date ? std::get<double>(m_storage) : 0;
}

QByteArray Value::data() const
{
    if (auto p = std::get_if<QByteArray>(&m_storage))
        return *p;
    return QByteArray();
}

std::shared_ptr<const StyledText> Value::styledText() const
{
    if (m_type != Type::StyledText)
        return nullptr;
    return std::static_pointer_cast<const StyledText>(std::get<std::shared_ptr<const void>>(m_storage));
}

const ValueArray &Value::array() const
{
    static const ValueArray *empty = new ValueArray();
    if (m_type != Type::Array)
        return *empty;
    return *static_cast<const ValueArray *>(std::get<std::shared_ptr<const void>>(m_storage).get());
}

const Dictionary &Value::dictionary() const
{
    static const Dictionary *empty = new Dictionary();
    if (m_type != Type::Dictionary)
        return *empty;
    return *static_cast<const Dictionary *>(std::get<std::shared_ptr<const void>>(m_storage).get());
}

Object *Value::objectPointer() const
{
    if (m_type != Type::Object)
        return nullptr;
    return const_cast<Object *>(static_cast<const Object *>(std::get<std::shared_ptr<const void>>(m_storage).get()));
}

std::shared_ptr<Object> Value::object() const
{
    if (m_type != Type::Object)
        return nullptr;
    // Stored as const void to share the slot; objects are mutable through their owners.
    return std::const_pointer_cast<Object>(
        std::static_pointer_cast<const Object>(std::get<std::shared_ptr<const void>>(m_storage)));
}

Uuid Value::uuid() const
{
    if (auto p = std::get_if<Uuid>(&m_storage))
        return *p;
    return Uuid();
}

int Value::count() const
{
    if (m_type == Type::Array)
        return int(array().size());
    if (m_type == Type::Dictionary)
        return dictionary().count();
    return 0;
}

Value Value::at(int index) const
{
    const ValueArray &a = array();
    if (index < 0 || size_t(index) >= a.size())
        return Value();
    return a[size_t(index)];
}

Value Value::operator[](const QString &key) const
{
    return dictionary().value(key);
}

size_t Value::hash() const
{
    switch (m_type) {
    case Type::Bool:
    case Type::Int:
    case Type::Float:
    case Type::Double: {
        // Equal numbers of different kinds must hash alike.
        double d = toDouble();
        if (d == 0)
            d = 0;  // folds -0.0
        return std::hash<double>()(d);
    }
    case Type::String:
        return qHash(string());
    case Type::Date:
        return std::hash<double>()(dateValue()) ^ 0x5bd1e995;
    case Type::Data:
        return qHash(data());
    case Type::Uuid:
        return uuid().hash();
    case Type::StyledText:
        return qHash(detail::styledTextOps.load(std::memory_order_acquire)->plainText(*styledText()));
    case Type::Array:
        return size_t(array().size()) * 31 + 7;
    case Type::Dictionary:
        return size_t(dictionary().count()) * 37 + 11;
    case Type::Object:
        return object()->hash();
    default:
        return size_t(m_type);
    }
}

// ---- string conversions ----

static int skipSpaces(const QString &s, int i)
{
    while (i < s.size() &&
           (s.at(i) == u' ' || s.at(i) == u'\t' || s.at(i) == u'\n' || s.at(i) == u'\r' || s.at(i) == u'\f' ||
            s.at(i) == u'\v'))
        ++i;
    return i;
}

double parseLeadingDouble(const QString &s)
{
    int i = skipSpaces(s, 0);
    QByteArray ascii;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ascii.append(char(s.at(i++).unicode()));
    bool digits = false;
    while (i < s.size() && s.at(i).unicode() < 128 && std::isdigit(s.at(i).unicode())) {
        ascii.append(char(s.at(i++).unicode()));
        digits = true;
    }
    if (i < s.size() && s.at(i) == u'.') {
        ascii.append('.');
        ++i;
        while (i < s.size() && s.at(i).unicode() < 128 && std::isdigit(s.at(i).unicode())) {
            ascii.append(char(s.at(i++).unicode()));
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (i < s.size() && (s.at(i) == u'e' || s.at(i) == u'E')) {
        QByteArray exp("e");
        int j = i + 1;
        if (j < s.size() && (s.at(j) == u'+' || s.at(j) == u'-'))
            exp.append(char(s.at(j++).unicode()));
        bool expDigits = false;
        while (j < s.size() && s.at(j).unicode() < 128 && std::isdigit(s.at(j).unicode())) {
            exp.append(char(s.at(j++).unicode()));
            expDigits = true;
        }
        if (expDigits)
            ascii.append(exp);
    }
    const char *b = ascii.constData();
    if (*b == '+')
        ++b;
    double out = 0;
    auto r = std::from_chars(b, ascii.constData() + ascii.size(), out);
    if (r.ec == std::errc::result_out_of_range)
        return (ascii.startsWith('-') ? -HUGE_VAL : HUGE_VAL);
    return out;
}

int64_t parseLeadingInteger(const QString &s)
{
    int i = skipSpaces(s, 0);
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        negative = s.at(i++) == u'-';
    int64_t value = 0;
    bool overflow = false;
    while (i < s.size() && s.at(i).unicode() < 128 && std::isdigit(s.at(i).unicode())) {
        int d = s.at(i++).unicode() - '0';
        if (value > (INT64_MAX - d) / 10)
            overflow = true;
        else
            value = value * 10 + d;
    }
    if (overflow)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? -value : value;
}

bool parseBoolString(const QString &s)
{
    int i = skipSpaces(s, 0);
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    while (i < s.size() && s.at(i) == u'0')
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

namespace {

// Plain decimals for the magnitudes files and people meet ("200000000", not "2e+08", which the
// shortest form would give), exponents only beyond them.
template <typename T>
QString shortestText(T v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[64];
    const T magnitude = std::fabs(v);
    const bool plain = magnitude == 0 || (magnitude >= T(1e-5) && magnitude < T(1e16));
    const auto r = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

}  // namespace

QString numberText(double d)
{
    return shortestText(d);
}

QString numberText(float f)
{
    return shortestText(f);
}

const char *typeName(Value::Type type)
{
    switch (type) {
    case Value::Type::Nil:
        return "nil";
    case Value::Type::Null:
        return "null";
    case Value::Type::Bool:
        return "bool";
    case Value::Type::Int:
        return "int";
    case Value::Type::Float:
        return "float";
    case Value::Type::Double:
        return "double";
    case Value::Type::String:
        return "string";
    case Value::Type::Date:
        return "date";
    case Value::Type::Data:
        return "data";
    case Value::Type::StyledText:
        return "styled text";
    case Value::Type::Array:
        return "array";
    case Value::Type::Dictionary:
        return "dictionary";
    case Value::Type::Object:
        return "object";
    case Value::Type::Uuid:
        return "uuid";
    case Value::Type::NotApplicable:
        return "not applicable";
    case Value::Type::NoSelection:
        return "no selection";
    case Value::Type::MultipleValues:
        return "multiple values";
    }
    return "?";
}

}  // namespace platform
