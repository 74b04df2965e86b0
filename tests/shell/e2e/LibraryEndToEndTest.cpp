// The program end to end on a real X server (run through run-under-xvfb.sh): the launcher runs
// the program's own main with the web service on a loopback server of this test and a private
// home, and this test works it as a user would, through the X server's keyboard and mouse. What
// the program shows is read back from its query channel (rectangles and state) and from the
// screen; the library file is read after it quits. Captures go to the build's artefacts folder.

#include "E2ESupport.h"
#include "XUser.h"

#include "support/LoopbackWebService.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

using e2e::Child;
using e2e::PrivateHome;

namespace {

// The 13-digit form of the first book's ISBN. Its 10-digit form is 0306406152: the 978 prefix goes
// and the check digit is worked out anew, 2 instead of 7. The service answers with the short form,
// so the test accepts either one in a request.
constexpr char kScannedCode[] = "9780306406157";
const QString kTitle = QStringLiteral("Quiet Harbour");
constexpr char kSecondItemNumber[] = "0140449132";
const QString kSecondTitle = QStringLiteral("Harbour Lights");
// The cover is recognised on the screen by this colour, so it has to differ clearly from what the
// window itself draws around the cover.
const QColor kCoverColour(200, 30, 40);
// Serves as the contact card's file name and as its UID, and is later looked for in the saved
// library file.
constexpr char kBorrowerUid[] = "6F2E1C0A-7B7D-4A11-9C3E-5D0F1A2B3C4D";

// A cover of one colour, big enough to be taken as a real picture.
QByteArray coverPicture()
{
    QImage image(300, 450, QImage::Format_RGB32);
    image.fill(kCoverColour);
    QPainter painter(&image);
    // Fine stripes at the edge keep the file above the size of a placeholder picture.
    for (int y = 0; y < image.height(); y += 3)
        painter.fillRect(0, y, 4, 1, Qt::white);
    // Painting has to be finished before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// The web service's answer for a book; the item number 0140449132 is a second book.
QByteArray bookAnswer(const QString &authority, const vltest::RecordedRequest &request)
{
    // The one choice the service makes: an ItemId equal to the second number gets the second book,
    // and every other lookup, with whatever parameters, gets the first. Seeing the second title
    // therefore shows that its number was really sent.
    const bool second = request.parameters.value(QStringLiteral("ItemId")) == QLatin1String(kSecondItemNumber);
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ItemLookupResponse xmlns="http://webservices.example/AWSECommerceService/2005-07-27">
<Items><TotalPages>1</TotalPages><Item>
<ASIN>@ASIN@</ASIN>
<SmallImage><URL>http://@HOST@/covers/cover.jpg</URL></SmallImage>
<MediumImage><URL>http://@HOST@/covers/cover.jpg</URL></MediumImage>
<LargeImage><URL>http://@HOST@/covers/cover.jpg</URL></LargeImage>
<ItemAttributes>
<ProductGroup>Book</ProductGroup>
<ISBN>@ASIN@</ISBN>
<Author>Ann Writer</Author>
<Binding>Paperback</Binding>
<PublicationDate>2004-05-01</PublicationDate>
<Publisher>Harbour Press</Publisher>
<Title>@TITLE@</Title>
</ItemAttributes>
</Item></Items></ItemLookupResponse>
)")
        .replace(QStringLiteral("@HOST@"), authority)
        .replace(QStringLiteral("@ASIN@"), second ? QLatin1String(kSecondItemNumber) : QLatin1String("0306406152"))
        .replace(QStringLiteral("@TITLE@"), second ? kSecondTitle : kTitle)
        .toUtf8();
}

QByteArray borrowerCard()
{
    // vCard lines end in CR LF. The FN line is the name the tests look for in the contacts sheet
    // and in the list of borrowers.
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + kBorrowerUid +
        "\r\nN:Lender;Mira;;;\r\nFN:Mira Lender\r\nEMAIL:mira@example.org\r\nEND:VCARD\r\n";
}

// A field of the details pane by the last key of its binding's path.
QJsonObject fieldIn(const QJsonValue &details, const QString &key)
{
    // "publisher" matches the path "publisher" or one ending in ".publisher", but not
    // "copublisher", because the dot is part of the comparison. The first match wins, and no match
    // gives an empty object, whose values read as false or empty text.
    for (const QJsonValue &v : details.toArray()) {
        const QString path = v[QStringLiteral("key")].toString();
        if (path == key || path.endsWith(u'.' + key))
            return v.toObject();
    }
    return {};
}

bool hasItemTitled(const QJsonValue &state, const QString &title)
{
    // An undefined reply has no items, so this is simply false while the program has not answered.
    return !e2e::findIn(state[QStringLiteral("items")], QStringLiteral("title"), title).isEmpty();
}

// The titles held by one named entry of the state reply, where list is "categories" or
// "borrowers". An unknown name and an entry with no items both give an empty list, so this alone
// does not show that a shelf exists.
QStringList titlesOn(const QJsonValue &state, const char *list, const QString &name)
{
    QStringList out;
    const QJsonObject entry = e2e::findIn(state[QLatin1String(list)], QStringLiteral("name"), name);
    for (const QJsonValue &v : entry.value(QStringLiteral("items")).toArray())
        out << v.toString();
    return out;
}

// A started program on a fresh home, with the shop's web service answering every lookup with
// the one book and its cover.
class LibraryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulated keys and clicks and the screen captures all go through the X server, so
        // this process has to be its client as well.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(user.ok()) << "no XTEST on the display";
        vltest::LoopbackAnswer answer;
        // The body is made for each request because it depends on the ItemId asked for. The
        // authority is captured by value; it goes into the cover addresses so that the pictures
        // are fetched from this same server.
        answer.makeBody = [authority = service.authority()](const vltest::RecordedRequest &r) {
            return bookAnswer(authority, r);
        };
        service.route(vltest::pathIs("/onca/xml"), answer);
        vltest::LoopbackAnswer cover;
        cover.contentType = "image/jpeg";
        cover.body = coverPicture();
        // Makes sure the cover is well above a placeholder's size; otherwise a missing cover later
        // on could come from the test's own picture.
        ASSERT_GT(cover.body.size(), 600);
        service.route(vltest::pathIs("/covers/cover.jpg"), cover);
        // The card is in the contacts folder before any program starts on this home. An empty path
        // means it could not be written.
        ASSERT_FALSE(
            home.write(QStringLiteral(".local/share/contacts/") + kBorrowerUid + ".vcf", borrowerCard()).isEmpty());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = home.environment();
        // Tells the launched program where this test's web service listens. The drag helper gets
        // home.environment() without it.
        env.insert(QStringLiteral("VL_E2E_SHOP_HOST"), service.authority());
        return env;
    }

    // Starts the program and waits for its window to be shown and its shelf to be there.
    void launch(Child &program)
    {
        // A failed ASSERT here leaves launch() but not the test that called it, which is why
        // callers wrap this and the other void helpers in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(program.start(QStringLiteral(VL_E2E_LAUNCHER), environment()));
        ASSERT_TRUE(program.next(QStringLiteral("ready"), 30000).toBool()) << "the program did not open its library";
        // Being ready says that the library is open, not that its window is on the screen. Clicks
        // need real coordinates, so this also waits for an exposed window with a rectangle that is
        // not empty.
        const QJsonValue window = program.waitFor(QStringLiteral("window"), [](const QJsonValue &w) {
            return w[QStringLiteral("exposed")].toBool() && !e2e::rectOf(w).isEmpty();
        });
        ASSERT_TRUE(window[QStringLiteral("exposed")].toBool());
        windowRect = e2e::rectOf(window);
        // The flag belongs to the home, not to the program: the second launch in a test finds a
        // library already there and must not wait for a start sheet. It is cleared before the
        // sheet is handled.
        if (std::exchange(firstStart, false)) {
            // A first start offers to begin empty or with the sample library: the user starts empty.
            const QJsonValue sheet = program.waitFor(QStringLiteral("sheet"), [](const QJsonValue &s) {
                return s[QStringLiteral("exposed")].toBool() &&
                    !e2e::findIn(s[QStringLiteral("buttons")], QStringLiteral("text"), QStringLiteral("Start"))
                         .isEmpty();
            });
            // Both rectangles come from the same reply, so they describe one layout of the sheet.
            const QJsonObject empty = e2e::findIn(sheet[QStringLiteral("buttons")], QStringLiteral("text"),
                                                  QStringLiteral("Start with an empty library"));
            const QJsonObject start =
                e2e::findIn(sheet[QStringLiteral("buttons")], QStringLiteral("text"), QStringLiteral("Start"));
            ASSERT_FALSE(empty.isEmpty() || start.isEmpty()) << "no start sheet on a first start";
            // The choice has to be made before Start is clicked, since Start acts on whatever is
            // chosen.
            user.click(e2e::centreOf(empty));
            user.click(e2e::centreOf(start));
            // A null reply means no sheet is open. A program that has stopped answering gives an
            // undefined value, which is not null, so the assertion fails for it.
            ASSERT_TRUE(
                program.waitFor(QStringLiteral("sheet"), [](const QJsonValue &s) { return s.isNull(); }).isNull())
                << "the start sheet stayed";
        }
    }

    // The user clicks into an empty part of the shelf to bring the window forward.
    void activate(Child &program)
    {
        const QRect shelf = e2e::rectOf(program.query(QStringLiteral("window"))[QStringLiteral("shelf")]);
        // Aims low on the shelf, where a nearly empty library has no cover to hit: a shelf at
        // (200, 100) of 600 by 400 is clicked at (499, 479). Without a shelf rectangle the middle
        // of the window has to do.
        user.click(shelf.isEmpty() ? windowRect.center() : QPoint(shelf.center().x(), shelf.bottom() - 20));
        // The X server delivers keys to the window with the focus, so tests call this before they
        // type or send a chord to a library window that may not be in front.
        const QJsonValue window = program.waitFor(
            QStringLiteral("window"), [](const QJsonValue &w) { return w[QStringLiteral("active")].toBool(); });
        ASSERT_TRUE(window[QStringLiteral("active")].toBool()) << "the library window never became active";
    }

    // A scanner types the code in one burst (no gap between keys) and Return.
    QJsonObject scan(Child &program, const QString &code)
    {
        // A gap of 0 makes the keys arrive as a scanner sends them; the carriage return stands for
        // the Return key that ends the code.
        user.type(code + u'\r', 0);
        // The code itself carries no title, so an item named kTitle can appear only after the web
        // service's answer has been taken in. If the time runs out, the result is an empty object.
        const QJsonValue state = program.waitFor(
            QStringLiteral("state"), [](const QJsonValue &s) { return hasItemTitled(s, kTitle); }, 20000);
        return e2e::findIn(state[QStringLiteral("items")], QStringLiteral("title"), kTitle);
    }

    QJsonObject coverOn(Child &program, const QString &title)
    {
        // The rectangle is as fresh as the last reply, so tests call this right before a drag
        // instead of keeping an older result. If the title does not appear, the object is empty
        // and its centre would be (0, 0).
        const QJsonValue shelf = program.waitFor(QStringLiteral("shelf"), [&](const QJsonValue &s) {
            return !e2e::findIn(s, QStringLiteral("title"), title).isEmpty();
        });
        return e2e::findIn(shelf, QStringLiteral("title"), title);
    }

    QJsonObject sourceRow(Child &program, const char *list, const QString &text)
    {
        // A row matches by its "edit" or its "text" value. The same search serves as the condition
        // and then picks the row out of the reply, so a wait that timed out gives an empty object
        // and not some other row.
        const auto find = [&](const QJsonValue &s) {
            for (const QJsonValue &row : s[QLatin1String(list)].toArray())
                if (row[QStringLiteral("edit")].toString() == text || row[QStringLiteral("text")].toString() == text)
                    return row.toObject();
            return QJsonObject();
        };
        return find(
            program.waitFor(QStringLiteral("sources"), [&](const QJsonValue &s) { return !find(s).isEmpty(); }));
    }

    // Clicks a row of the collections list and waits for it to be the selected one.
    void showCategory(Child &program, const QString &name)
    {
        const QJsonObject row = sourceRow(program, "categories", name);
        ASSERT_FALSE(row.isEmpty()) << "no collection " << name.toStdString();
        // Uses the rectangle from the reply that has just found the row.
        user.click(e2e::centreOf(row));
        const QJsonObject shown = [&] {
            const auto selected = [&](const QJsonValue &s) {
                for (const QJsonValue &r : s[QStringLiteral("categories")].toArray())
                    if (r[QStringLiteral("edit")].toString() == name && r[QStringLiteral("selected")].toBool())
                        return true;
                return false;
            };
            return program.waitFor(QStringLiteral("sources"), selected).toObject();
        }();
        ASSERT_FALSE(shown.isEmpty());
    }

    // Opens a menu of the menu bar and picks an entry, as a user does with the mouse.
    void pickMenu(Child &program, const QString &title, const QString &entry)
    {
        // The menu reply has two lists: "bar" with the titles in the menu bar and "open" with the
        // entries of the menu now shown.
        const QJsonObject bar =
            e2e::findIn(program.query(QStringLiteral("menu"))[QStringLiteral("bar")], QStringLiteral("text"), title);
        ASSERT_FALSE(bar.isEmpty()) << "no menu " << title.toStdString();
        user.click(e2e::centreOf(bar));
        // An entry has a place on the screen only once its menu is open, so its rectangle is read
        // after the click on the title and not together with it.
        const QJsonValue menu = program.waitFor(QStringLiteral("menu"), [&](const QJsonValue &m) {
            return !e2e::findIn(m[QStringLiteral("open")], QStringLiteral("text"), entry).isEmpty();
        });
        const QJsonObject item = e2e::findIn(menu[QStringLiteral("open")], QStringLiteral("text"), entry);
        ASSERT_FALSE(item.isEmpty()) << "no entry " << entry.toStdString();
        user.click(e2e::centreOf(item));
    }

    void quit(Child &program)
    {
        // The chord reaches the library only while its window has the focus; see activate().
        user.chord(QStringLiteral("ctrl+q"));
        // The exit status and code below mean something only once the process has ended, so a
        // timeout stops here.
        ASSERT_TRUE(program.waitForExit(20000)) << "Ctrl+Q did not end the program";
        // A crash and an exit with an error code are told apart from a proper quit, after which
        // the tests read the library file.
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process().exitCode(), 0);
    }

    QByteArray libraryFile() const
    {
        QFile file(home.libraryFile());
        // A file that cannot be opened reads as empty. A check that something is absent would pass
        // on that, so it needs a check for something present beside it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Shared by all programs a test starts one after the other: the second one finds what the
    // first one saved. QTemporaryDir removes the folder when the fixture goes.
    PrivateHome home;
    vltest::LoopbackWebService service;
    XUser user;
    QRect windowRect;
    bool firstStart = true;  // on this home
};

}  // namespace

TEST_F(LibraryEndToEnd, AScannedBookIsLookedUpShelvedAndKeptAcrossAStart)
{
    {
        // The first run has a scope of its own, so that its process is gone before the file is
        // read and the second run starts on the same home.
        Child program;
        ASSERT_NO_FATAL_FAILURE(launch(program));
        ASSERT_NO_FATAL_FAILURE(activate(program));

        // The scan: one item, looked up on the web service, with its cover on the shelf.
        const QJsonObject item = scan(program, QString::fromLatin1(kScannedCode));
        // The queries in the message run only on failure. The focus reply shows where the typed
        // keys went, the state reply what the library holds.
        ASSERT_FALSE(item.isEmpty()) << "the scan gave no looked-up item: "
                                     << QJsonDocument(program.query(QStringLiteral("focus")).toObject())
                                            .toJson(QJsonDocument::Compact)
                                            .toStdString()
                                     << QJsonDocument(program.query(QStringLiteral("state")).toObject())
                                            .toJson(QJsonDocument::Compact)
                                            .toStdString();
        // The looked-up book must be the sole item; no second one may be left behind by the scan.
        EXPECT_EQ(program.query(QStringLiteral("state"))[QStringLiteral("items")].toArray().size(), 1);
        bool asked = false;
        // The lookup may carry the code as scanned or in its 10-digit form, so either one in the
        // request's target counts.
        for (const vltest::RecordedRequest &r : service.requests())
            asked = asked ||
                (r.path == "/onca/xml" && (r.target.contains(kScannedCode) || r.target.contains("0306406152")));
        EXPECT_TRUE(asked) << "no web-service request named the scanned code";
        const QJsonObject cover = coverOn(program, kTitle);
        ASSERT_FALSE(cover.isEmpty());
        // Takes 6 pixels off each side so that the edges of the cover do not count: 100 by 150
        // becomes 88 by 138.
        const QRect coverRect = e2e::rectOf(cover).adjusted(6, 6, -6, -6);
        // The picture is a separate download, so the item can be there before its cover is drawn;
        // the screen is sampled until the colour fills more than 0.6 of the area. The wait also
        // keeps this process's events running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return e2e::shareOfColour(coverRect, kCoverColour) > 0.6; }, 15000))
            << "the downloaded cover is not on the screen";
        e2e::keepCapture(QStringLiteral("e2e-scanned"));

        // A new shelf, named as it appears, and the book dragged onto it.
        user.chord(QStringLiteral("ctrl+shift+n"));
        const QJsonObject shelfRow = sourceRow(program, "categories", QStringLiteral("untitled shelf"));
        // A name being edited shows up as a line edit with the focus. If none gets it in time, the
        // last reply comes back and the double click below opens the editor.
        const QJsonValue focus = program.waitFor(QStringLiteral("focus"), [](const QJsonValue &f) {
            return f[QStringLiteral("class")].toString().contains(QStringLiteral("LineEdit"));
        });
        if (!focus[QStringLiteral("class")].toString().contains(QStringLiteral("LineEdit")) && !shelfRow.isEmpty())
            user.doubleClick(e2e::centreOf(shelfRow));  // not edited at once: the user opens the name
        // Selects the given name so that the typing replaces it instead of adding to it; the
        // Return at the end of the text commits it.
        user.chord(QStringLiteral("ctrl+a"));
        user.type(QStringLiteral("Sea Stories\r"));
        // Finding the row under its new name shows that the edit was committed, and gives the
        // target for the drag.
        const QJsonObject named = sourceRow(program, "categories", QStringLiteral("Sea Stories"));
        ASSERT_FALSE(named.isEmpty()) << "the new shelf was not named";
        // The new shelf is the one shown: the user goes back to the books to drag one.
        ASSERT_NO_FATAL_FAILURE(showCategory(program, QStringLiteral("Books")));
        // coverOn() waits until the book is drawn again after the change of collection, so the
        // drag starts from its present place.
        user.drag(e2e::centreOf(coverOn(program, kTitle)), e2e::centreOf(named));
        const QJsonValue shelved = program.waitFor(QStringLiteral("state"), [](const QJsonValue &s) {
            return titlesOn(s, "categories", QStringLiteral("Sea Stories")).contains(kTitle);
        });
        // Comparing whole lists also catches a book put on the shelf twice or together with
        // another.
        EXPECT_EQ(titlesOn(shelved, "categories", QStringLiteral("Sea Stories")), QStringList{kTitle})
            << "the drag did not put the book on the shelf";
        e2e::keepCapture(QStringLiteral("e2e-shelved"));
        ASSERT_NO_FATAL_FAILURE(quit(program));
    }

    // Read only after the program has quit, when it has written its library. Both names are plain
    // ASCII without characters that XML escapes, so they can be searched for as bytes.
    const QByteArray saved = libraryFile();
    EXPECT_TRUE(saved.contains(kTitle.toUtf8()));
    EXPECT_TRUE(saved.contains("Sea Stories"));

    // A second start shows the same.
    Child again;
    ASSERT_NO_FATAL_FAILURE(launch(again));
    // Nothing is scanned in this run; the item and the shelf can come only from the saved library.
    const QJsonValue state = again.waitFor(QStringLiteral("state"), [](const QJsonValue &s) {
        return titlesOn(s, "categories", QStringLiteral("Sea Stories")).contains(kTitle);
    });
    EXPECT_EQ(state[QStringLiteral("items")].toArray().size(), 1);
    EXPECT_EQ(titlesOn(state, "categories", QStringLiteral("Sea Stories")), QStringList{kTitle});
    EXPECT_FALSE(coverOn(again, kTitle).isEmpty());
    e2e::keepCapture(QStringLiteral("e2e-second-start"));
    // The checks above only ask questions. Ctrl+Q is the first key of this run, so the window
    // needs the focus now.
    ASSERT_NO_FATAL_FAILURE(activate(again));
    ASSERT_NO_FATAL_FAILURE(quit(again));
}

TEST_F(LibraryEndToEnd, AnEditInTheDetailsPaneIsUndoneWithCtrlZAndAnotherIsKept)
{
    {
        Child program;
        ASSERT_NO_FATAL_FAILURE(launch(program));
        ASSERT_NO_FATAL_FAILURE(activate(program));
        ASSERT_FALSE(scan(program, QString::fromLatin1(kScannedCode)).isEmpty()) << "the scan gave no looked-up item";

        // The publisher edited and taken back with Ctrl+Z, the format (the binding) edited and kept.
        const auto field = [&](const QString &key) { return fieldIn(program.query(QStringLiteral("details")), key); };
        // The pane's edit switch is listed among the fields under the key "#edit", so the same
        // lookup finds it.
        const QJsonObject edit = field(QStringLiteral("#edit"));
        ASSERT_FALSE(edit.isEmpty()) << "the details pane has no edit switch";
        // The switch toggles: clicking it while it is already on would turn editing off.
        if (!edit.value(QStringLiteral("editing")).toBool())
            user.click(e2e::centreOf(edit));
        const auto editField = [&](const QString &key, const QString &text) {
            // Turning the switch on takes effect in the other process a little later, so this
            // waits for the field to report that it is editable before clicking it.
            const QJsonObject f =
                fieldIn(program.waitFor(QStringLiteral("details"),
                                        [&](const QJsonValue &d) {
                                            return fieldIn(d, key).value(QStringLiteral("editable")).toBool();
                                        }),
                        key);
            ASSERT_TRUE(f.value(QStringLiteral("editable")).toBool())
                << "the details pane's " << key.toStdString() << " field is not editable with Edit on";
            user.click(e2e::centreOf(f));
            // Typing must not begin before the field has its editor open, or the keys would go
            // elsewhere. The result is not used here; the state is asked again below.
            program.waitFor(QStringLiteral("details"), [&](const QJsonValue &d) {
                return fieldIn(d, key).value(QStringLiteral("editing")).toBool();
            });
            ASSERT_TRUE(field(key).value(QStringLiteral("editing")).toBool())
                << key.toStdString() << " is not editing: "
                << QJsonDocument(program.query(QStringLiteral("details")).toArray())
                       .toJson(QJsonDocument::Compact)
                       .toStdString();
            user.chord(QStringLiteral("ctrl+a"));
            user.type(text + u'\r');
            // The text alone could match while the editor is still open. Requiring that editing
            // has ended means the Return has been taken in, so the next chord is not swallowed by
            // the editor.
            const QJsonValue after = program.waitFor(QStringLiteral("details"), [&](const QJsonValue &d) {
                const QJsonObject o = fieldIn(d, key);
                return o.value(QStringLiteral("text")).toString() == text &&
                    !o.value(QStringLiteral("editing")).toBool();
            });
            EXPECT_EQ(fieldIn(after, key).value(QStringLiteral("text")).toString(), text);
        };
        ASSERT_NO_FATAL_FAILURE(editField(QStringLiteral("publisher"), QStringLiteral("Tidewater Books")));
        // editField() has returned with the editor closed, so this undo acts on the committed
        // change and not on typing inside a field.
        user.chord(QStringLiteral("ctrl+z"));
        // "Harbour Press" is the publisher in the service's answer, so the field has to go back to
        // the looked-up value and not merely become empty.
        const QJsonValue undone = program.waitFor(QStringLiteral("details"), [&](const QJsonValue &d) {
            return fieldIn(d, QStringLiteral("publisher")).value(QStringLiteral("text")) ==
                QStringLiteral("Harbour Press");
        });
        EXPECT_EQ(fieldIn(undone, QStringLiteral("publisher")).value(QStringLiteral("text")),
                  QStringLiteral("Harbour Press"))
            << "Ctrl+Z did not take the edit back";
        // The service's answer says Paperback, so Hardcover in the saved file can come only from
        // this edit.
        ASSERT_NO_FATAL_FAILURE(editField(QStringLiteral("format"), QStringLiteral("Hardcover")));

        e2e::keepCapture(QStringLiteral("e2e-edited"));
        ASSERT_NO_FATAL_FAILURE(quit(program));
    }
    const QByteArray saved = libraryFile();
    EXPECT_TRUE(saved.contains("Hardcover"));
    EXPECT_TRUE(saved.contains("Harbour Press"));
    // The two checks above show that the file was read and has contents, which gives this check
    // for absence its meaning.
    EXPECT_FALSE(saved.contains("Tidewater Books"));
}

TEST_F(LibraryEndToEnd, APersonPickedFromTheContactsBorrowsTheBookAcrossAStart)
{
    {
        Child program;
        ASSERT_NO_FATAL_FAILURE(launch(program));
        ASSERT_NO_FATAL_FAILURE(activate(program));
        ASSERT_FALSE(scan(program, QString::fromLatin1(kScannedCode)).isEmpty()) << "the scan gave no looked-up item";

        // The borrower comes from the contacts folder, picked in the sheet.
        ASSERT_NO_FATAL_FAILURE(pickMenu(program, QStringLiteral("File"), QStringLiteral("New Borrower…")));
        // Waits for the sheet to be on the screen and to list the person; an exposed sheet may
        // still be without its rows. The name is the FN line of borrowerCard().
        const QJsonValue sheet = program.waitFor(QStringLiteral("sheet"), [](const QJsonValue &s) {
            return s[QStringLiteral("exposed")].toBool() &&
                !e2e::findIn(s[QStringLiteral("rows")], QStringLiteral("text"), QStringLiteral("Mira Lender"))
                     .isEmpty();
        });
        ASSERT_TRUE(sheet[QStringLiteral("exposed")].toBool()) << "New Borrower… showed no sheet listing the contacts";
        const QJsonObject person =
            e2e::findIn(sheet[QStringLiteral("rows")], QStringLiteral("text"), QStringLiteral("Mira Lender"));
        ASSERT_FALSE(person.isEmpty()) << "the sheet does not list the person of the contacts folder";
        user.click(e2e::centreOf(person));
        // Select becomes enabled through the click on the row, so it is waited for; a click on a
        // disabled button would do nothing and the failure would show only later.
        const QJsonValue chosen = program.waitFor(QStringLiteral("sheet"), [](const QJsonValue &s) {
            return e2e::findIn(s[QStringLiteral("buttons")], QStringLiteral("text"), QStringLiteral("Select"))
                .value(QStringLiteral("enabled"))
                .toBool();
        });
        const QJsonObject select =
            e2e::findIn(chosen[QStringLiteral("buttons")], QStringLiteral("text"), QStringLiteral("Select"));
        ASSERT_TRUE(select.value(QStringLiteral("enabled")).toBool()) << "the sheet's Select button stays disabled";
        user.click(e2e::centreOf(select));
        // Found by name in the "borrowers" list of the sources, which is both the proof that the
        // person was added and the target of the drag.
        const QJsonObject borrower = sourceRow(program, "borrowers", QStringLiteral("Mira Lender"));
        ASSERT_FALSE(borrower.isEmpty()) << "the picked person is not a borrower";
        // The drag needs the book's cover on the shelf, so the collection that holds it is shown
        // first.
        ASSERT_NO_FATAL_FAILURE(showCategory(program, QStringLiteral("Books")));

        // The book dragged onto the borrower is lent.
        user.drag(e2e::centreOf(coverOn(program, kTitle)), e2e::centreOf(borrower));
        // The state reply lists each borrower with the titles lent to them, in the same form as
        // the shelves, so titlesOn() reads both.
        const QJsonValue lent = program.waitFor(QStringLiteral("state"), [](const QJsonValue &s) {
            return titlesOn(s, "borrowers", QStringLiteral("Mira Lender")).contains(kTitle);
        });
        EXPECT_EQ(titlesOn(lent, "borrowers", QStringLiteral("Mira Lender")), QStringList{kTitle})
            << "the drag did not lend the book";
        e2e::keepCapture(QStringLiteral("e2e-lent"));
        ASSERT_NO_FATAL_FAILURE(quit(program));
    }

    const QByteArray saved = libraryFile();
    EXPECT_TRUE(saved.contains(kBorrowerUid)) << "the library file does not name the borrower";
    // A borrower is kept by the person's UID; the name comes from the contacts at each start.
    EXPECT_TRUE(saved.contains("loan") || saved.contains("Loan")) << "the library file holds no loan";

    Child again;
    ASSERT_NO_FATAL_FAILURE(launch(again));
    // The contact card is still in the same home, so the borrower saved by UID can be shown by
    // name again.
    const QJsonValue state = again.waitFor(QStringLiteral("state"), [](const QJsonValue &s) {
        return titlesOn(s, "borrowers", QStringLiteral("Mira Lender")).contains(kTitle);
    });
    EXPECT_EQ(titlesOn(state, "borrowers", QStringLiteral("Mira Lender")), QStringList{kTitle});
    ASSERT_NO_FATAL_FAILURE(activate(again));
    ASSERT_NO_FATAL_FAILURE(quit(again));
}

namespace {

// The library beside a plain window of another program that records what drops carry and starts
// the drags it is armed with.
class TwoPrograms : public LibraryEndToEnd {
protected:
    void startHelper()
    {
        QProcessEnvironment env = home.environment();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Sets the helper near the bottom right corner: on a screen of 1280 by 1024 it is placed
        // at (1039, 763). Later drops aim at the middle of the library's shelf, which the helper
        // must not cover.
        env.insert(QStringLiteral("VL_HELPER_X"), QString::number(screen.right() - 240));
        env.insert(QStringLiteral("VL_HELPER_Y"), QString::number(screen.bottom() - 260));
        ASSERT_TRUE(helper.start(QStringLiteral(VL_E2E_HELPER), env));
        const QJsonValue window = helper.waitFor(QStringLiteral("window"), [](const QJsonValue &w) {
            return w[QStringLiteral("visible")].toBool() && !e2e::rectOf(w).isEmpty();
        });
        // Kept for the whole test, both as the target of drags out of the library and as the start
        // of drags into it.
        helperRect = e2e::rectOf(window);
        ASSERT_FALSE(helperRect.isEmpty());
    }

    // The helper drags what it is armed with to a point of the library; answers the action taken.
    int dragFromHelper(const QString &command, QPoint to)
    {
        // The helper has to confirm before the mouse moves; otherwise the drag could begin before
        // its data is set.
        helper.send(QStringLiteral("arm ") + command);
        EXPECT_FALSE(helper.next(QStringLiteral("armed")).isUndefined());
        user.drag(helperRect.center(), to);
        const QJsonValue action = helper.next(QStringLiteral("dragged"), 15000);
        EXPECT_FALSE(action.isUndefined()) << "the helper's drag did not end: " << command.toStdString();
        // The number is the drop action: 0 means that the library refused the drop. -1 stands for
        // no report at all, which is different from 0, but the check above has already failed the
        // test by then.
        return action.toInt(-1);
    }

    int itemCount(Child &program)
    {
        // A single question without waiting, so call it once the change being counted has been
        // seen.
        return int(program.query(QStringLiteral("state"))[QStringLiteral("items")].toArray().size());
    }

    // Members of the derived class are destroyed before those of the base, so both processes are
    // ended before the home and the web service go away.
    Child program;
    Child helper;
    QRect helperRect;
};

}  // namespace

TEST_F(TwoPrograms, ItemsGoOutAsIdentifiersAndTextAndTheWindowTakesFilesPagesCardsAndIdentifiers)
{
    // A second person of the contacts, whose card the other program will drag.
    const QString card =
        home.write(QStringLiteral(".local/share/contacts/reader.vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9\r\nN:Reader;Tom;;;\r\n"
                   "FN:Tom Reader\r\nEND:VCARD\r\n");
    // Both contact cards are in place before the program starts.
    ASSERT_NO_FATAL_FAILURE(launch(program));
    ASSERT_NO_FATAL_FAILURE(activate(program));
    const QJsonObject item = scan(program, QString::fromLatin1(kScannedCode));
    ASSERT_FALSE(item.isEmpty()) << "the scan gave no looked-up item";
    // Used twice: to check what a drag out of the library carries, and later to drop the same item
    // back onto a shelf.
    const QString identifier = item.value(QStringLiteral("id")).toString();
    ASSERT_NO_FATAL_FAILURE(startHelper());

    // Out of the library: identifiers, text and rich text, never the pointer type.
    user.drag(e2e::centreOf(coverOn(program, kTitle)), helperRect.center());
    // The helper reports a drop by itself, so this listens for the line with next() instead of
    // asking for it.
    const QJsonValue drop = helper.next(QStringLiteral("drop"), 15000);
    ASSERT_TRUE(drop.isObject()) << "nothing arrived in the other program";
    const QJsonArray formats = drop[QStringLiteral("formats")].toArray();
    EXPECT_TRUE(formats.contains(QStringLiteral("application/x-vellowick-media-identifiers")));
    EXPECT_TRUE(formats.contains(QStringLiteral("text/plain")));
    EXPECT_TRUE(formats.contains(QStringLiteral("text/rtf")));
    // A pointer has meaning only inside the process that made it, so it must not be offered to
    // another program.
    EXPECT_FALSE(formats.contains(QStringLiteral("application/x-vellowick-media-pointer")));
    EXPECT_EQ(drop[QStringLiteral("identifiers")].toArray(), QJsonArray{identifier})
        << "what the drop carried: "
        << QJsonDocument(drop[QStringLiteral("sizes")].toObject()).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_TRUE(drop[QStringLiteral("rtf")].toString().startsWith(QStringLiteral("{\\rtf")));
    EXPECT_FALSE(drop[QStringLiteral("text")].toString().isEmpty());

    const QPoint shelf = e2e::rectOf(program.query(QStringLiteral("window"))[QStringLiteral("shelf")]).center();
    // A missing shelf rectangle would give the point (0, 0), and every drop below would miss the
    // library's shelf.
    ASSERT_FALSE(shelf.isNull()) << "no shelf in the library window";

    // A text file imports its rows.
    const QString text = home.write(QStringLiteral("Import/catalogue.txt"), "medium\ttitle\nbook\tSea Glass\n");
    // The file is tab-separated: its first row names the columns, its second is the one item
    // expected from the import.
    EXPECT_NE(dragFromHelper(QStringLiteral("files ") + text, shelf), 0);
    EXPECT_TRUE(hasItemTitled(
        program.waitFor(QStringLiteral("state"),
                        [](const QJsonValue &s) { return hasItemTitled(s, QStringLiteral("Sea Glass")); }),
        QStringLiteral("Sea Glass")))
        << "the dropped text file was not imported";
    // The count to compare with after the picture has been refused.
    const int afterImport = itemCount(program);

    // A picture file is refused.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString jpeg = home.path() + QStringLiteral("/Import/picture.jpg");
    // Saving an image makes no folders; Import is there because the text file was written into it
    // above.
    ASSERT_TRUE(picture.save(jpeg, "JPG"));
    EXPECT_EQ(dragFromHelper(QStringLiteral("files ") + jpeg, shelf), 0) << "a picture file was taken";
    EXPECT_EQ(itemCount(program), afterImport);

    // A shop page scans its item number in its own country.
    const int requestsBefore = service.requestCount();
    // The path ends in the second book's number. The service gives the second title for that
    // number alone, so the title shows that the number was taken from the page address and looked
    // up.
    EXPECT_NE(dragFromHelper(QStringLiteral("url http://" VL_E2E_UK_PAGE_HOST "/dp/") + kSecondItemNumber, shelf), 0);
    const QJsonValue paged = program.waitFor(
        QStringLiteral("state"), [](const QJsonValue &s) { return hasItemTitled(s, kSecondTitle); }, 20000);
    const QJsonObject pageItem = e2e::findIn(paged[QStringLiteral("items")], QStringLiteral("title"), kSecondTitle);
    ASSERT_FALSE(pageItem.isEmpty()) << "the shop page gave no looked-up item";
    // The page's country goes with the scan (the drop's own tests check it); which shop answers
    // is the lookup's ranking, which asks the user's own country's shops first.
    (void)requestsBefore;

    // A card whose UID names a person of the contacts adds that borrower.
    EXPECT_NE(dragFromHelper(QStringLiteral("vcard ") + card, shelf), 0);
    // The card's FN line is Tom Reader; part of the name is enough for the match.
    const QJsonValue withBorrower = program.waitFor(QStringLiteral("state"), [](const QJsonValue &s) {
        for (const QJsonValue &b : s[QStringLiteral("borrowers")].toArray())
            if (b[QStringLiteral("name")].toString().contains(QStringLiteral("Tom")))
                return true;
        return false;
    });
    // waitFor() also returns a reply when its time is up, so the borrowers are searched again in
    // the reply it gave.
    bool borrowerAdded = false;
    for (const QJsonValue &b : withBorrower[QStringLiteral("borrowers")].toArray())
        borrowerAdded = borrowerAdded || b[QStringLiteral("name")].toString().contains(QStringLiteral("Tom"));
    EXPECT_TRUE(borrowerAdded) << "the dropped card added no borrower: "
                               << QJsonDocument(withBorrower[QStringLiteral("borrowers")].toArray())
                                      .toJson(QJsonDocument::Compact)
                                      .toStdString()
                               << "; the library's: "
                               << QJsonDocument(withBorrower[QStringLiteral("libraryBorrowers")].toArray())
                                      .toJson(QJsonDocument::Compact)
                                      .toStdString();

    // Identifiers on a shelf row put the known items on it; unknown and broken ones are skipped.
    ASSERT_NO_FATAL_FAILURE(activate(program));
    // The drags above worked the helper's window, so the library was brought forward first for
    // this chord to reach it.
    user.chord(QStringLiteral("ctrl+shift+n"));
    ASSERT_FALSE(sourceRow(program, "categories", QStringLiteral("untitled shelf")).isEmpty());
    program.waitFor(QStringLiteral("focus"), [](const QJsonValue &f) {
        return f[QStringLiteral("class")].toString().contains(QStringLiteral("LineEdit"));
    });
    user.chord(QStringLiteral("ctrl+a"));
    user.type(QStringLiteral("Dropped\r"));
    const QJsonObject row = sourceRow(program, "categories", QStringLiteral("Dropped"));
    ASSERT_FALSE(row.isEmpty()) << "the new shelf was not named";
    // Three identifiers: the scanned book's, a well-formed one that no item has, and one that is
    // not an identifier at all. The drop as a whole must be accepted for the sake of the first.
    EXPECT_NE(dragFromHelper(QStringLiteral("ids ") + identifier +
                                 QStringLiteral(",11111111-2222-4333-8444-555555555555,../not-an-identifier"),
                             e2e::centreOf(row)),
              0);
    const QJsonValue shelved = program.waitFor(QStringLiteral("state"), [](const QJsonValue &s) {
        return !titlesOn(s, "categories", QStringLiteral("Dropped")).isEmpty();
    });
    // Exactly one title: the known item was added, and the other two left no trace on the shelf.
    EXPECT_EQ(titlesOn(shelved, "categories", QStringLiteral("Dropped")), QStringList{kTitle});

    // The pointer type from another program is refused where an item of this one would be taken.
    const int before = itemCount(program);
    // The same spot took files, a page and a card, so the refusal is due to the type of data and
    // not to the place.
    EXPECT_EQ(dragFromHelper(QStringLiteral("pointer"), shelf), 0) << "a foreign pointer drag was taken";
    EXPECT_EQ(itemCount(program), before);
    e2e::keepCapture(QStringLiteral("e2e-two-programs"));
    // The last drag began in the helper's window, so the library gets the focus back before
    // Ctrl+Q.
    ASSERT_NO_FATAL_FAILURE(activate(program));
    ASSERT_NO_FATAL_FAILURE(quit(program));
}

int main(int argc, char **argv)
{
    // Checked before QGuiApplication is made, because Qt aborts the process when it cannot reach a
    // display; this way the message says how to run the test.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Has to exist before the tests run: they ask it for the platform name and capture the screen
    // through it. Google Test has taken its own options out of the arguments by then.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
