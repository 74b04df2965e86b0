#pragma once

// The application's preferences: a registration domain (defaults registered at launch) under a
// user domain (what the user or the program stored), persisted as a typed JSON file, so that
// every kind of value reads back as it was written: an int stays an int, a date a date. Keys are
// case-sensitive and may hold any character ("/" and spaces included, as shelf names do).
//
// Reads are safe on any thread; writes happen on the main thread. A change is written to the
// file at the next pass of the run loop, and at once by synchronize().

#include "platform/foundation/Value.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // Keys registered with this value are written with their first-run value at launch while
    // they still read it (see writeFirstRunValues).
    static constexpr int FirstRunSentinel = 6666666;

    // The shared instance, backed by defaultFilePath(). It follows the environment: when the
    // config folder changes (a test's fresh HOME), the next call answers a fresh instance for
    // the new folder. Instances are never destroyed.
    static UserDefaults &standard();
    // $XDG_CONFIG_HOME/Vellowick Library/preferences.json
    static QString defaultFilePath();

    // An instance backed by the file at filePath (read now; an empty path keeps it in memory).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    // ---- the registration domain ----
    // Adds (or replaces) registered values; never written to the file.
    void registerDefaults(const Dictionary &defaults);
    Value registeredValue(const QString &key) const;

    // ---- reading: the user domain first, then the registration domain ----
    Value objectForKey(const QString &key) const;
    // YES for a non-zero number or a YES-like string ("YES", "true", "1", ...).
    bool boolForKey(const QString &key) const;
    // YES reads 1; strings are parsed (leading number, else 0).
    int64_t integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    // Strings as they are, numbers as C-locale text; nothing (empty) for other kinds.
    QString stringForKey(const QString &key) const;
    // Empty unless the value is of that kind.
    ValueArray arrayForKey(const QString &key) const;
    Dictionary dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    // True when the user domain holds the key.
    bool hasUserValue(const QString &key) const;
    // Both domains merged, user values over registered ones.
    Dictionary dictionaryRepresentation() const;
    // The user domain alone.
    Dictionary persistentDomain() const;

    // ---- writing (main thread) ----
    // nil removes the key. Only values a preferences file can hold are stored: bool, numbers,
    // strings, dates, data, Null, UUIDs, and arrays and dictionaries of them; anything else
    // (styled text, objects, selection markers) is refused with a log line.
    void setObject(const Value &value, const QString &key);
    void setBool(bool value, const QString &key);
    void setInteger(int64_t value, const QString &key);
    void setDouble(double value, const QString &key);
    void setFloat(float value, const QString &key);
    // Brings back the registered value, if any.
    void removeObjectForKey(const QString &key);

    // For each (key, first-run value) in the given order: when the key is registered with
    // FirstRunSentinel and still reads it (the user domain does not hold it), stores the value.
    void writeFirstRunValues(const std::vector<std::pair<QString, Value>> &firstRunValues);

    // Writes pending changes now. Answers false when the file could not be written.
    // Nothing is written when nothing changed (a damaged file stays as it is until a change).
    bool synchronize();
    bool hasUnsavedChanges() const;

    // ---- observing ----
    // Called on the main thread after every write or removal of the key, with the key; an
    // empty key observes every key. The observation lasts as long as its handle.
    using Observer = std::function<void(const QString &key)>;
    class Observation {
    public:
        Observation() = default;
        Observation(Observation &&other) noexcept;
        Observation &operator=(Observation &&other) noexcept;
        ~Observation();
        void reset();
        bool isActive() const;

    private:
        friend class UserDefaults;
        struct Token;
        std::shared_ptr<Token> m_token;
    };
    [[nodiscard]] Observation observe(const QString &key, Observer observer);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

}  // namespace platform
