/*
 * Puts a media list control on screen over a library and a selection, with the services and drags
 * it reaches for replaced by recorders. SetUp registers the fixture's own recorders through static
 * setters, so a control made later reaches them without being handed them. A test builds result
 * items, stores them under a key of a selected item, and makes a control bound to that key of the
 * selection. What the control then asks for is read back from the recorders' lists. TearDown
 * destroys the control's window first and unregisters the recorders after it.
 */
#pragma once

// The media list over a real library: results made as a lookup makes them (children of a parent
// item, not in the library), a recording stand-in for the lookup and document services, and a
// drag helper that records what a drag carried while it lasted.

#include "PaneFixture.h"

#include "shell/LIApplicationNotifications.h"
#include "details/LIShowMediaControl.h"
#include "details/LIShowMediaServices.h"
#include "details/VQDetailButtons.h"
#include "model/LIMusic.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDrag>
#include <QMimeData>
#include <QSet>
#include <QVBoxLayout>

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Actions are appended to one list as "verb:title", so a test compares what was done and in which
// order with a single string list. Questions are answered from fields the test sets.
class RecordingShowMediaServices : public LIShowMediaServices {
public:
    QStringList countryCodes() override
    {
        // Deliberately not in order of country name: the picker test expects ca, fr, de, jp, uk,
        // us, so the sorting has to come from the control.
        return {QStringLiteral("us"), QStringLiteral("uk"), QStringLiteral("jp"),
                QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ca")};
    }
    QString countryName(const QString &code) override
    {
        // A code outside the table gives an empty name, as QHash::value returns a default string.
        static const QHash<QString, QString> names = {{QStringLiteral("us"), QStringLiteral("United States")},
                                                      {QStringLiteral("uk"), QStringLiteral("United Kingdom")},
                                                      {QStringLiteral("jp"), QStringLiteral("Japan")},
                                                      {QStringLiteral("de"), QStringLiteral("Germany")},
                                                      {QStringLiteral("fr"), QStringLiteral("France")},
                                                      {QStringLiteral("ca"), QStringLiteral("Canada")}};
        return names.value(code);
    }
    // One solid colour per flag, so that reading a single pixel of an icon tells which flag it
    // shows.
    static QImage flag(QColor c)
    {
        // A new QImage has undefined contents; the fill sets every pixel.
        QImage img(24, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(c);
        return img;
    }
    // Germany is black and the other countries blue, while a loading flag is grey, so a test can
    // tell the two states of "de" apart.
    QImage flagImage(const QString &code) override { return flag(code == QLatin1String("de") ? Qt::black : Qt::blue); }
    QImage loadingFlagImage(const QString &) override { return flag(Qt::gray); }
    QString defaultCountryCode() override { return defaultCountry; }
    bool lookupHasRemainingServerOfCountry(const LIMedia &, const QString &code) override
    {
        // The item is ignored: a code in the set counts as loading for whichever item is asked
        // about.
        return loading.contains(code);
    }
    void duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &item) override { record("duplicate", item); }
    void downloadNewDetailsUsingASIN(LIMedia &item) override { record("lookup", item); }
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                       platform::UndoManager &undoManager) override
    {
        // The name goes to the real undo manager as well as into the list, so a test can check
        // both. One item gives "undo name:1".
        undoManager.setActionName(QStringLiteral("Find Item on Shop"));
        calls.append(QStringLiteral("undo name:%1").arg(items.size()));
    }
    void buyOnAmazon(LIMedia &item) override { record("buy", item); }
    void viewOnAmazonUsingASIN(LIMedia &item) override { record("view", item); }
    void downloadSimilarItemsUsingASIN(LIMedia &item) override { record("similar", item); }
    void showItems(platform::Document &, const std::vector<std::shared_ptr<LIMedia>> &items) override
    {
        // One entry per item; an empty list leaves no trace.
        for (const auto &i : items)
            record("show", *i);
    }

    void record(const char *what, LIMedia &item)
    {
        // The title is read at the time of the call, so the entry names the item as it was then.
        calls.append(QString::fromLatin1(what) + QLatin1Char(':') +
                     item.valueForKey(QStringLiteral("title")).toString());
    }

    QString defaultCountry = QStringLiteral("us");
    QSet<QString> loading;
    QStringList calls;
};

// Records each drag while it lasts: its formats, the object the pointer type names for a drag
// from this program and for a copy of the data that reports no source.
class RecordingDragHelper : public platform::DragHelper {
public:
    struct Drag {
        QStringList formats;
        std::shared_ptr<platform::Object> inProcess, withoutSource;
        QSize imageSize;
        // Owned by the record, so it can be examined after the drag's own data has gone. It also
        // makes the struct movable only.
        std::unique_ptr<QMimeData> copy;
    };
    std::vector<Drag> drags;

protected:
    // Runs in place of a real drag loop and returns at once, as if nothing had taken the drop.
    Qt::DropAction startDrag(QDrag &, const Request &request) override
    {
        Drag d;
        d.formats = request.data->formats();
        const platform::Pasteboard pb(static_cast<const QMimeData *>(request.data));
        // Both lookups have to happen here, while the drag lasts: afterwards the same bytes name
        // no object.
        d.inProcess = pb.pointerObject(request.source);
        d.withoutSource = pb.pointerObject(nullptr);
        d.imageSize = request.image.size();
        d.copy = std::make_unique<QMimeData>();
        // Copies format by format, because QMimeData itself cannot be copied.
        for (const QString &f : request.data->formats())
            d.copy->setData(f, request.data->data(f));
        drags.push_back(std::move(d));
        return Qt::IgnoreAction;
    }
};

class MediaListFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        LIShowMediaServices::setShared(&lookups);
        LIShowMediaControl::setDragHelper(&drags);
        document = std::make_shared<platform::Document>();
    }
    void TearDown() override
    {
        // Deleting the window deletes the control parented to it, while the services and drag
        // helper are still registered.
        host.reset();
        LIShowMediaControl::setDragHelper(nullptr);
        LIShowMediaServices::setShared(nullptr);
        document.reset();
        PaneFixture::TearDown();
    }

    // A result of a lookup of parent: not in the library.
    template <class T = LIBook>
    std::shared_ptr<LIMedia> result(const QString &title, const QString &country, const QString &asin, LIMedia *parent)
    {
        // Only the parent pointer ties the result to an item; nothing here adds it to the library.
        auto m = std::make_shared<T>();
        m->takeStoredValueForKey(platform::Value(title), QStringLiteral("title"));
        m->takeStoredValueForKey(platform::Value(asin), QStringLiteral("asin"));
        // An empty country leaves the key unset instead of storing an empty string, which gives
        // tests an item without a country. An empty title or number is stored as it is.
        if (!country.isEmpty())
            m->takeStoredValueForKey(platform::Value(country), QStringLiteral("countryCode"));
        m->setParentMedium(parent);
        return m;
    }
    static platform::Value arrayOf(const std::vector<std::shared_ptr<LIMedia>> &items)
    {
        platform::ValueArray a;
        for (const auto &i : items)
            a.push_back(platform::Value(std::static_pointer_cast<platform::Object>(i)));
        return platform::Value(a);
    }
    static void setList(LIMedia &item, const QString &key, const std::vector<std::shared_ptr<LIMedia>> &list)
    {
        item.setValue(arrayOf(list), key, false);
    }

    // A control shown in a window of its own, bound to the selection's key.
    LIShowMediaControl *makeControl(bool picker, const QString &key = QStringLiteral("downloadedMedia"),
                                    int width = 320, int height = 600)
    {
        // Replaces the window of an earlier call and deletes the control in it, so a pointer from
        // that call must not be used again.
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        auto *control = new LIShowMediaControl(host.get(), picker);
        control->setLibraryDocument(document.get(), library.get());
        control->setMaximumWidth(width);
        // The default key gives the path "selection.downloadedMedia", so the rows follow both a
        // new selection and a new list on the selected item.
        control->bindValue(controller, QStringLiteral("selection.") + key);
        host->show();
        // Lets the events caused by showing the window be handled before a test reads geometry or
        // buttons.
        QCoreApplication::processEvents();
        return control;
    }
    static QStringList titles(const std::vector<std::shared_ptr<LIMedia>> &items)
    {
        QStringList out;
        for (const auto &i : items)
            out.append(i->valueForKey(QStringLiteral("title")).toString());
        return out;
    }
    // As the application object posts it: the key event described under the event key.
    static void postModifiers(Qt::KeyboardModifiers flags)
    {
        // The key is Alt whatever the flags are; tests vary the flags alone.
        const platform::Dictionary event{{QStringLiteral("type"), platform::Value(QStringLiteral("keyDown"))},
                                         {QStringLiteral("key"), platform::Value(int(Qt::Key_Alt))},
                                         {QStringLiteral("modifierFlags"), platform::Value(int(flags))}};
        platform::NotificationCenter::defaultCenter().post(
            LIApplicationEventModifierFlagsChangedNotification, nullptr,
            platform::Dictionary({{LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey,
                                   platform::Value(event)}}));
    }
    // Clicks a button as the user does: the action runs on the next pass.
    static void click(QAbstractButton *button)
    {
        button->click();
        // Without this pass the action would still be queued when the test looks for its effect.
        platform::RunLoop::main().runPending();
        QCoreApplication::processEvents();
    }
    static std::vector<VQDetailLinkToWebButton *> shown(const std::vector<VQDetailLinkToWebButton *> &buttons)
    {
        // The control keeps spare buttons hidden for reuse, so tests have to filter them out
        // before counting. The order is kept, and tests use an index in the result as a row
        // number.
        std::vector<VQDetailLinkToWebButton *> out;
        for (auto *b : buttons)
            if (!b->isHidden())
                out.push_back(b);
        return out;
    }

    RecordingShowMediaServices lookups;
    RecordingDragHelper drags;
    // The control does not keep it alive: once this is reset, its libraryDocument() is null.
    std::shared_ptr<platform::Document> document;
    // Declared after the recorders, so it is also destroyed before them.
    std::unique_ptr<QWidget> host;
};
