#pragma once

// What the previous version's per-item archives hold: the item kinds and four small value
// classes, read in their archive order from a typed stream.

#include "platform/foundation/TypedStream.h"
#include "platform/foundation/Value.h"

#include <QString>

#include <memory>

class LIMedia;

struct LIBookmark {
    QString notes;
    int page = 0;
    static LIBookmark fromArchive(platform::TypedStreamCursor &values);
};

struct LIBorrower {
    QString name, email, code, notes;
    static LIBorrower fromArchive(platform::TypedStreamCursor &values);
};

struct LIMediaBorrower : LIBorrower {
    platform::Value dueDate;
    int copies = 0;
    static LIMediaBorrower fromArchive(platform::TypedStreamCursor &values);
};

class LITime {
public:
    int hours() const { return m_hours; }
    int minutes() const { return m_minutes; }
    void setHours(int hours) { m_hours = hours; }
    // Whole hours in minutes of 60 or more carry into the hours.
    void setMinutes(int minutes);
    int minutesOnly() const { return m_hours * 60 + m_minutes; }
    static LITime fromArchive(platform::TypedStreamCursor &values);

private:
    int m_hours = 0;
    int m_minutes = 0;
};

// An archived object's value: strings, data, dates and numbers; nil for anything else.
platform::Value versionTwoValueOfObject(const platform::TypedStreamObject *object);
// An item of exactly className read from an archived object; null when the object is of
// another class.
std::shared_ptr<LIMedia> versionTwoMediaFromArchive(const platform::TypedStreamObject &object,
                                                    const QString &className);
