/*
 * Model classes whose keys are bound to accessors, fields or flags in a static declareKeys, which
 * the key-value calls then go by. Members are mostly public so that tests can set a value silently
 * or read it back without going through a key. Counters and call logs record which accessor ran,
 * and some classes add class-level behaviour through their own descriptor type.
 */
#pragma once

// Small classes for the key-value tests: a media hierarchy with its own class objects, a loan
// and a holder for key paths, a library with to-many keys.

#include "platform/foundation/Object.h"

#include <QStringList>

#include <ostream>
#include <stdexcept>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kvotest {

using platform::KeyTable;
using platform::Object;
using platform::Value;
using platform::ValueArray;

// Serves as the class object type of Media and Movie. A virtual method here acts like an
// overridable class method.
class MediaClass : public platform::ClassDescriptor {
public:
    using ClassDescriptor::ClassDescriptor;
    virtual QString kindName() const { return QStringLiteral("media"); }
};

class BookClass : public MediaClass {
public:
    using MediaClass::MediaClass;
    QString kindName() const override { return QStringLiteral("book"); }
    // Books announce `pages` by hand.
    bool automaticallyNotifiesObserversForKey(const QString &key) const override
    {
        // Only `pages` is decided here; other keys fall through to the inherited answer, so
        // `author` still announces itself.
        return key == u"pages" ? false : MediaClass::automaticallyNotifiesObserversForKey(key);
    }
};

class Loan : public Object {
    VQ_OBJECT(Loan, platform::Object, platform::ClassDescriptor)
public:
    static void declareKeys(KeyTable<Loan> &keys) { keys.field("isValid", &Loan::m_valid); }
    bool m_valid = false;
};

// Covers the ways a key can be backed: accessor pair, getter alone, setter alone, plain field,
// stored value, dependent and manual keys.
class Media : public Object {
    VQ_OBJECT(Media, platform::Object, MediaClass)
public:
    // A bit for KeyEntry::flags, tested in filterValueForKey.
    enum Flags : unsigned { ZeroIsNull = 1 };

    QString title() const { return m_title; }
    void setTitle(const QString &t)
    {
        // The count tells this setter from _setTitle, which writes the same member without
        // counting.
        ++titleSetterCalls;
        m_title = t;
    }
    void _setTitle(const QString &t) { m_title = t; }
    QString series() const { return m_series; }
    void setSeries(const QString &s) { m_series = s; }
    QString fullTitle() const
    {
        // With title "Dune" and series "Saga" this gives "Dune (Saga)"; with an empty series just
        // "Dune". Both inputs must be declared as dependencies of the key.
        return m_series.isEmpty() ? m_title : m_title + QStringLiteral(" (") + m_series + QStringLiteral(")");
    }
    // Built from fullTitle alone, so its key depends on that one and reaches title and series
    // through it.
    QString displayTitle() const { return fullTitle().toUpper(); }
    int count() const { return m_count; }
    void setCount(int c) { m_count = c; }
    // Announces by hand; the key is manual.
    int handCounted() const { return m_hand; }
    void setHandCounted(int v)
    {
        // The will must come before the write, while the old value can still be read, and the did
        // after it. Without the manual mark, setting by key would announce the change twice.
        willChangeValueForKey(QStringLiteral("handCounted"));
        m_hand = v;
        didChangeValueForKey(QStringLiteral("handCounted"));
    }
    // Throws before storing anything, to test a set that fails halfway.
    void setExploding(int) { throw std::runtime_error("boom"); }

    void setNilValueForKey(const QString &key) override
    {
        // Records the key, then sets 0 by the normal route. Zero is a number and not nil, so it
        // does not lead back here.
        nilKeys << key;
        setValueForKey(Value(0), key);
    }

    static void declareKeys(KeyTable<Media> &keys)
    {
        // `title` gets both a setter and a storer. `exploding` can only be set, and `comment` has
        // no member or accessor behind it. The dependent entries must match what the getters read,
        // or observers of the derived keys would miss changes.
        keys.property("title", &Media::title, &Media::setTitle)
            .storer("title", &Media::_setTitle)
            .property("series", &Media::series, &Media::setSeries)
            .getter("fullTitle", &Media::fullTitle)
            .getter("displayTitle", &Media::displayTitle)
            .dependent("fullTitle", {"title", "series"})
            .dependent("displayTitle", {"fullTitle"})
            .field("rating", &Media::m_rating)
            .flags("rating", ZeroIsNull)
            .property("count", &Media::count, &Media::setCount)
            .property("handCounted", &Media::handCounted, &Media::setHandCounted)
            .manual("handCounted")
            .field("quiet", &Media::m_quiet)
            .manual("quiet")
            .field("loan", &Media::m_loan)
            .field("tags", &Media::m_tags)
            .setter("exploding", &Media::setExploding)
            .stored("comment");
    }

    int titleSetterCalls = 0;
    QStringList nilKeys;
    QString m_title;
    QString m_series;
    // The zero default reads as nil by key, because the key carries ZeroIsNull.
    float m_rating = 0;
    int m_count = 0;
    int m_hand = 0;
    int m_quiet = 0;
    std::shared_ptr<Loan> m_loan;
    ValueArray m_tags;

protected:
    Value filterValueForKey(const QString &, const platform::KeyEntry &entry, Value value) const override
    {
        // A rating of 0 comes back as nil and 4.5 unchanged. A count of 0 stays 0, as that key has
        // no flag.
        if ((entry.flags & ZeroIsNull) && value.isNumber() && value.toDouble() == 0)
            return Value();
        return value;
    }
};

class Book : public Media {
    VQ_OBJECT(Book, Media, BookClass)
public:
    QString author() const { return m_author; }
    void setAuthor(const QString &a) { m_author = a; }
    static void declareKeys(KeyTable<Book> &keys)
    {
        // Lists only what Book adds; the keys of Media are inherited. `pages` carries no manual
        // mark here because BookClass switches it off.
        keys.property("author", &Book::author, &Book::setAuthor).field("pages", &Book::m_pages);
    }
    QString m_author;
    int m_pages = 0;
};

// No keys of its own and no class object type of its own.
class Movie : public Media {
    VQ_OBJECT(Movie, Media, MediaClass)
};

// A controller-like holder: `selection` for key paths such as selection.loan.isValid.
class Holder : public Object {
    VQ_OBJECT(Holder, platform::Object, platform::ClassDescriptor)
public:
    // The member is typed as a plain Object, so the next key of a path is looked up on whatever
    // object is selected.
    static void declareKeys(KeyTable<Holder> &keys) { keys.field("selection", &Holder::m_selection); }
    std::shared_ptr<Object> m_selection;
};

// Answers NotApplicable for unknown keys and records unknown sets, as items do.
class Lenient : public Object {
    VQ_OBJECT(Lenient, platform::Object, platform::ClassDescriptor)
public:
    Value valueForUndefinedKey(const QString &) const override { return Value::notApplicable(); }
    void setValueForUndefinedKey(const Value &value, const QString &key) override
    {
        // Logged as "key=value", so a test can check both parts of a set that found no key.
        ignored << key + u'=' + value.toString();
    }
    QStringList ignored;
};

// Dynamic storage for any key.
class Bag : public Object {
    VQ_OBJECT(Bag, platform::Object, platform::ClassDescriptor)
public:
    static void declareKeys(KeyTable<Bag> &keys) { keys.storeUndeclaredKeys(); }
};

// Private constructor and key declarations: the class object still finds both.
class Hidden : public Object {
    VQ_OBJECT(Hidden, platform::Object, platform::ClassDescriptor)
    Hidden() = default;
    static void declareKeys(KeyTable<Hidden> &keys) { keys.field("secret", &Hidden::m_secret); }
    int m_secret = 7;
};

// Three kinds of array key: `items` with indexed operations, `borrowers` with a self-announcing
// insert and `shelves` with a whole-array setter.
class Library : public Object {
    VQ_OBJECT(Library, platform::Object, platform::ClassDescriptor)
public:
    ValueArray items() const { return m_items; }
    void insertItem(const Value &v, int index)
    {
        // The log shows that the indexed operation was used, and at which index.
        calls << QStringLiteral("insert %1").arg(index);
        // An index equal to the size appends; a larger one is out of range. Removing and replacing
        // need an index below the size.
        m_items.insert(m_items.begin() + index, v);
    }
    void removeItem(int index)
    {
        calls << QStringLiteral("remove %1").arg(index);
        m_items.erase(m_items.begin() + index);
    }
    void replaceItem(int index, const Value &v)
    {
        calls << QStringLiteral("replace %1").arg(index);
        m_items[size_t(index)] = v;
    }
    // `borrowers`: manual, its indexed operations announce themselves.
    ValueArray borrowers() const { return m_borrowers; }
    void insertBorrower(const Value &v, std::size_t index)
    {
        // Will and did must name the same kind, indexes and key, with the insertion between them.
        willChange(platform::ChangeKind::Insertion, platform::IndexSet(index), QStringLiteral("borrowers"));
        m_borrowers.insert(m_borrowers.begin() + std::ptrdiff_t(index), v);
        didChange(platform::ChangeKind::Insertion, platform::IndexSet(index), QStringLiteral("borrowers"));
    }
    // `shelves`: a plain array property without indexed operations.
    ValueArray shelves() const { return m_shelves; }
    void setShelves(const ValueArray &s)
    {
        // Shows how often the whole array was written back.
        ++shelvesSetterCalls;
        m_shelves = s;
    }

    static void declareKeys(KeyTable<Library> &keys)
    {
        // `items` needs no manual mark, since its operations do not announce anything themselves;
        // `borrowers` does, because its insert already does so.
        keys.getter("items", &Library::items)
            .inserter("items", &Library::insertItem)
            .remover("items", &Library::removeItem)
            .replacer("items", &Library::replaceItem)
            .getter("borrowers", &Library::borrowers)
            .inserter("borrowers", &Library::insertBorrower)
            .manual("borrowers")
            .property("shelves", &Library::shelves, &Library::setShelves);
    }

    QStringList calls;
    int shelvesSetterCalls = 0;
    ValueArray m_items;
    ValueArray m_borrowers;
    ValueArray m_shelves;
};

// Registers every test class by name.
void registerClasses();

}  // namespace kvotest
