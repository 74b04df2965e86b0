/*
 * Parses calendar text with libical and copies what tests compare into plain Qt values. The
 * yes-or-no check builds on that reading and holds it against a plain line scan of the same text,
 * so an event that libical drops, merges or reorders shows up as a difference.
 */
#pragma once

// An independent reading of calendar text (libical), for checking what the program writes.

#include <libical/ical.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace vltest {

struct ICalEvent {
    QString uid, summary, description;
    QString attendeeCN;  // as libical keeps it (parameters are not unescaped)
    QDate start;
    bool startIsDate = false;
};

struct ICalReading {
    bool parsed = false;
    int errors = 0;  // X-LIC-ERROR properties libical added
    std::vector<ICalEvent> events;
};

inline ICalReading readWithLibical(const QString &text)
{
    ICalReading out;
    const QByteArray utf8 = text.toUtf8();
    icalcomponent *root = icalparser_parse_string(utf8.constData());
    // With no component there is nothing to free, and the reading stays at its defaults, with
    // parsed false.
    if (!root)
        return out;
    out.parsed = icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT;
    out.errors = icalcomponent_count_errors(root);
    for (icalcomponent *e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        ICalEvent event;
        // An absent property comes back as null and becomes a null QString. The text is copied,
        // since libical owns it and the root is freed below.
        auto text8 = [](const char *s) { return s ? QString::fromUtf8(s) : QString(); };
        event.uid = text8(icalcomponent_get_uid(e));
        event.summary = text8(icalcomponent_get_summary(e));
        event.description = text8(icalcomponent_get_description(e));
        // Only the first attendee is looked at; without one, or without a CN parameter, attendeeCN
        // stays empty.
        if (icalproperty *attendee = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY))
            if (icalparameter *cn = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER))
                event.attendeeCN = text8(icalparameter_get_cn(cn));
        const icaltimetype start = icalcomponent_get_dtstart(e);
        event.start = QDate(start.year, start.month, start.day);
        event.startIsDate = start.is_date;
        out.events.push_back(event);
    }
    icalcomponent_free(root);
    return out;
}

// libical reads text without errors, with one event per BEGIN:VEVENT line and the same UIDs.
inline bool libicalReadsAllEvents(const QString &text)
{
    const ICalReading reading = readWithLibical(text);
    if (!reading.parsed || reading.errors != 0)
        return false;
    QStringList uids;
    // Splitting at the line feed leaves a carriage return on CRLF text, which trimmed() removes:
    // "UID:a1\r" gives "a1". Only the physical line is read, so a UID folded over two lines would
    // not match.
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("UID:")))
            uids << line.mid(4).trimmed();
    // Both counts must agree before the loop below indexes uids by event. Text without events
    // passes if it parses as a calendar without errors.
    if (int(reading.events.size()) != text.count(QLatin1String("BEGIN:VEVENT")) ||
        int(reading.events.size()) != uids.size())
        return false;
    for (std::size_t i = 0; i < reading.events.size(); ++i)
        if (reading.events[i].uid != uids[int(i)])
            return false;
    return true;
}

}  // namespace vltest
