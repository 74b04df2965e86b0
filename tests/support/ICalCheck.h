#pragma once

// An independent reading of calendar text (libical), for checking what the program writes.

#include <libical/ical.h>

#include <QDate>
#include <QString>

#include <vector>

namespace vltest {

struct ICalEvent {
    QString uid, summary, description;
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
    if (!root)
        return out;
    out.parsed = icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT;
    out.errors = icalcomponent_count_errors(root);
    for (icalcomponent *e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        ICalEvent event;
        auto text8 = [](const char *s) { return s ? QString::fromUtf8(s) : QString(); };
        event.uid = text8(icalcomponent_get_uid(e));
        event.summary = text8(icalcomponent_get_summary(e));
        event.description = text8(icalcomponent_get_description(e));
        const icaltimetype start = icalcomponent_get_dtstart(e);
        event.start = QDate(start.year, start.month, start.day);
        event.startIsDate = start.is_date;
        out.events.push_back(event);
    }
    icalcomponent_free(root);
    return out;
}

}  // namespace vltest
