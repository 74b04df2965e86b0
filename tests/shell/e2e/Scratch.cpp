/*
 * Drives the launched program through its start sheet and a click on the shelf, then types the
 * same digits and Return twice at different speeds. State goes to stderr as JSON between steps, to
 * be read by a person: the only assertions cover startup.
 */
#include "E2ESupport.h"
#include "XUser.h"
#include <QGuiApplication>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cstdio>
static void dump(e2e::Child &p, const char *q)
{
    QJsonValue v = p.query(q);
    // A JSON document holds an array or an object at its top level, so a null or a plain value
    // prints as {}.
    QJsonDocument d = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    std::fprintf(stderr, "%s %s\n", q, d.toJson(QJsonDocument::Compact).constData());
}
TEST(Scratch, Keys)
{
    e2e::PrivateHome home;
    e2e::Child p;
    ASSERT_TRUE(p.start(QStringLiteral(VL_E2E_LAUNCHER), home.environment()));
    ASSERT_TRUE(p.next("ready", 30000).toBool());
    QJsonValue w = p.waitFor("window", [](const QJsonValue &w) { return w["exposed"].toBool(); });
    XUser u;
    QJsonValue sheet = p.waitFor("sheet", [](const QJsonValue &s) { return s["exposed"].toBool(); });
    u.click(e2e::centreOf(e2e::findIn(sheet["buttons"], "text", "Start")));
    p.waitFor("sheet", [](const QJsonValue &s) { return s.isNull(); });
    e2e::keepCapture("scratch1");
    // Read again, since the first answer dates from before the sheet was handled.
    w = p.query("window");
    dump(p, "window");
    dump(p, "sheet");
    {
        QRect sh = e2e::rectOf(w["shelf"]);
        u.click(QPoint(sh.center().x(), sh.bottom() - 20));
    }
    p.waitFor(
        "focus", [](const QJsonValue &f) { return f["name"].toString() == "filterField"; }, 3000);
    dump(p, "focus");
    dump(p, "window");
    p.waitFor(
        "focus", [](const QJsonValue &f) { return !f["text"].toString().isEmpty(); }, 3000);
    dump(p, "focus");
    // Gap 0 puts no delay between the keys; the second burst below leaves 2 ms before each.
    u.type("9780306406157\r", 0);
    p.waitFor(
        "state", [](const QJsonValue &s) { return !s["items"].toArray().isEmpty(); }, 5000);
    dump(p, "state");
    dump(p, "focus");
    u.type("9780306406157\r", 2);
    p.waitFor(
        "state", [](const QJsonValue &s) { return !s["items"].toArray().isEmpty(); }, 5000);
    dump(p, "state");
    dump(p, "focus");
}
