// The application layer on a real X server (run through run-under-xvfb.sh): a document window
// built from a window resource, bound to an array controller, shown and painted on the screen,
// typed into through the X server, its menu validated when it opens, a clipboard copy read by a
// second process, and a real drag inside the program.

#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Log.h"

#include "XInput.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

using namespace platform;

namespace {

// The second process prints its identifiers as text and the test compares that text, so these are
// spelled the way Uuid::toString() writes them.
const QString idA = QStringLiteral("0F2C3A4B-1D2E-4F50-8A9B-0C1D2E3F4A5B");
const QString idB = QStringLiteral("A0B1C2D3-E4F5-4061-9728-394A5B6C7D8E");
// The line breaks are part of the data: the bytes read by the other process must equal these
// exactly.
const QByteArray vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:1234\r\nFN:Ada Example\r\nEND:VCARD\r\n";
const QColor swatchColor(12, 200, 99);

// A minimal model object without fields of its own; its title and rare values are reached by key.
class SmokeItem : public Object {
    VQ_OBJECT(SmokeItem, platform::Object, platform::ClassDescriptor)
public:
    // Sets both keys at once, so the bound line edit and check box have a value to show from the
    // start.
    static std::shared_ptr<SmokeItem> make(const QString &title)
    {
        auto item = std::make_shared<SmokeItem>();
        item->setValueForKey(Value(title), QStringLiteral("title"));
        item->setValueForKey(Value(false), QStringLiteral("rare"));
        return item;
    }
    // Neither key is declared as a member, so the table is told to store whatever key is set.
    static void declareKeys(KeyTable<SmokeItem> &keys) { keys.storeUndeclaredKeys(); }
};
VQ_DEFINE_CLASS(SmokeItem)

// A solid patch whose pixels the test looks for on the screen.
class Swatch : public QWidget {
public:
    using QWidget::QWidget;
    // Leaves room around the two probed pixels, the centre and (2, 2).
    QSize sizeHint() const override { return {120, 40}; }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), swatchColor); }
};

// The document behind the window: its items, their controller and the Delete command.
class SmokeDocument : public Document {
public:
    // Shared with the table model and the bindings that the window builder sets up.
    std::shared_ptr<ArrayController> items = std::make_shared<ArrayController>();
    int deletions = 0;

    SmokeDocument()
    {
        // Tests count on this order: Moby-Dick at index 0 and Walden at index 1.
        items->setContent(Value(ValueArray{Value(SmokeItem::make(QStringLiteral("Moby-Dick"))),
                                           Value(SmokeItem::make(QStringLiteral("Walden")))}));
        items->setSelectionIndex(0);
        // Ties the command name to a handler and a validator. The validator's return value is the
        // enabled state, and it may also change the title.
        addAction(
            QStringLiteral("delete:"), [this](QObject *) { ++deletions; },
            [this](ValidatedItem &item) {
                // With 0 selected the title is "Delete Item" and the command is disabled; 1 keeps
                // the title and enables it; 2 gives "Delete Items".
                const size_t n = items->selectionIndexes().count();
                item.setTitle(n < 2 ? QStringLiteral("Delete Item") : QStringLiteral("Delete Items"));
                return n > 0;
            });
    }
    // Must be spelled like the name passed to registerBuilder, which is how the document gets its
    // window.
    QString windowNibName() const override { return QStringLiteral("SmokeWindow"); }
    void windowControllerDidLoadNib(WindowController &controller) override
    {
        // These are the six names the builder sets; a renamed outlet has to change in both places.
        controller.outlets().checkConnected(
            {"titleField", "rareBox", "itemTable", "swatch", "deleteCommand", "editMenu"},
            QStringLiteral("SmokeWindow"), QStringLiteral("nib hooked up wrong"));
    }
};

// Has to run before a document is opened; main calls it before the tests start.
void registerSmokeWindow()
{
    WindowResources::registerBuilder(QStringLiteral("SmokeWindow"), [](WindowResourceContext &c) {
        // An unchecked cast: this builder may be used with a SmokeDocument as owner and nothing
        // else.
        auto *doc = static_cast<SmokeDocument *>(c.owner);
        auto *window = new QMainWindow;
        auto *central = new QWidget(window);
        auto *title = new QLineEdit(central);
        auto *rare = new QCheckBox(QStringLiteral("Rare"), central);
        auto *table = new QTableView(central);
        auto *swatch = new Swatch(central);
        // The table is the model's parent, so the model is deleted along with it.
        auto *model = new ArrayControllerTableModel(doc->items,
                                                    {TableColumn{QStringLiteral("title"), QStringLiteral("Title")},
                                                     TableColumn{QStringLiteral("rare"), QStringLiteral("Rare")}},
                                                    table);
        table->setModel(model);
        // Must follow setModel(), which gives the view a new selection model; binding earlier
        // would bind the one it replaces.
        model->bindSelection(table->selectionModel());
        table->verticalHeader()->setDefaultSectionSize(17);
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(title);
        layout->addWidget(rare);
        layout->addWidget(table);
        layout->addWidget(swatch);
        window->setCentralWidget(central);
        // Qualified: with a std::shared_ptr argument, an unqualified call finds std::bind too.
        platform::bind(title, QStringLiteral("value"), doc->items, QStringLiteral("selection.title"));
        platform::bind(rare, QStringLiteral("value"), doc->items, QStringLiteral("selection.rare"));

        QMenu *edit = window->menuBar()->addMenu(QStringLiteral("Edit"));
        // "delete:" is the name SmokeDocument registers its action under; the command reaches the
        // handler through that string.
        QAction *del = Dispatcher::shared().makeCommand(QStringLiteral("Delete"), QStringLiteral("delete:"),
                                                        QKeySequence(Qt::CTRL | Qt::Key_Backspace), edit);
        edit->addAction(del);
        // The menu test expects the title and enabled state of del to be refreshed when this menu
        // opens.
        Dispatcher::shared().attachMenu(edit);

        // Tests fetch widgets by these names through outlet<T>().
        c.outlets.set(QStringLiteral("titleField"), title);
        c.outlets.set(QStringLiteral("rareBox"), rare);
        c.outlets.set(QStringLiteral("itemTable"), table);
        c.outlets.set(QStringLiteral("swatch"), swatch);
        c.outlets.set(QStringLiteral("deleteCommand"), del);
        c.outlets.set(QStringLiteral("editMenu"), edit);
        // With the width set next, the window covers x from 40 to 460, clear of the drag test's
        // pad at x = 500.
        window->move(40, 40);
        window->resize(420, 360);
        return window;
    });
}

// Opens a new document with its window for each test and closes it afterwards, so selections and
// edits do not carry over.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // setShared() hands back the controller it replaces, which TearDown puts back.
        previous = DocumentController::setShared(controller);
        controller->registerDocumentType(QStringLiteral("Smoke"), {QStringLiteral("smoke")},
                                         [] { return std::make_shared<SmokeDocument>(); });
        // The static cast holds because SmokeDocument is the one type registered with this
        // controller.
        doc = std::static_pointer_cast<SmokeDocument>(controller->openUntitledDocumentAndDisplay(true));
        ASSERT_TRUE(doc);
        window = doc->windowControllers()[0]->window();
        // Points into the window controller's own table, so it is good as long as the document
        // stays open.
        outlets = &doc->windowControllers()[0]->outlets();
        // The X server maps windows asynchronously; pixels or clicks taken before exposure would
        // miss the window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        // Key events go to the active window, so typing has to wait for activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void TearDown() override
    {
        // doc is null if SetUp failed before opening it.
        if (doc)
            doc->close();
        DocumentController::setShared(previous);
    }
    template <class T>
    T *outlet(const char *name) const
    {
        return outlets->widget<T>(QString::fromLatin1(name));
    }
    // Counts in arranged order, as the table's rows do. i must be below the number of arranged
    // objects, since nothing checks it here.
    SmokeItem &item(size_t i) const { return *doc->items->arrangedObjects()[i].objectAs<SmokeItem>(); }

    std::shared_ptr<DocumentController> controller = std::make_shared<DocumentController>();
    std::shared_ptr<DocumentController> previous;
    std::shared_ptr<SmokeDocument> doc;
    QWidget *window = nullptr;
    const OutletTable *outlets = nullptr;
};

// Escape closes the menu, a second one leaves the menu bar's keyboard mode.
void closeMenu(QMenu *menu, QMenuBar *bar, XInput &input)
{
    // Keys travel through the server and take effect later, so each press is followed by a wait. A
    // failed wait leaves this function but not the calling test.
    input.key(XInput::Key::Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    input.key(XInput::Key::Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->hasFocus(); }));
}

QImage grabScreen(const QWidget *w)
{
    // Window 0 stands for the whole screen, so the widget's corner is needed in global
    // coordinates. Anything covering the widget would be in the picture too.
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

}  // namespace

TEST_F(RealWindow, IsShownExposedAndItsPaintingIsOnTheScreen)
{
    EXPECT_TRUE(window->windowHandle()->isExposed());
    // The "[*]" is Qt's placeholder for the unsaved-changes marker; windowTitle() returns it
    // unexpanded.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled[*]"));
    auto *swatch = outlet<QWidget>("swatch");
    // Pixels read back from the X server, not from Qt's backing store.
    QImage shot;
    // Painting reaches the server some time after exposure, so the grab is repeated until the
    // centre pixel has the colour.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shot = grabScreen(swatch);
        return !shot.isNull() && QColor(shot.pixel(shot.width() / 2, shot.height() / 2)) == swatchColor;
    }));
    ASSERT_FALSE(shot.isNull());
    // A pixel near the corner shows that the fill covers more than the middle.
    EXPECT_EQ(QColor(shot.pixel(2, 2)), swatchColor);
    // The table drew its rows from the controller: the area is not blank.
    const QImage table = grabScreen(outlet<QTableView>("itemTable")->viewport());
    QSet<QRgb> colours;
    // Every second pixel both ways is enough of a sample. A blank area gives one colour; more than
    // two needs something drawn on it.
    for (int y = 0; y < table.height(); y += 2)
        for (int x = 0; x < table.width(); x += 2)
            colours.insert(table.pixel(x, y));
    EXPECT_GT(colours.size(), 2);
}

TEST_F(RealWindow, KeysFromTheServerMoveFocusAndCommitTheEditThroughItsBinding)
{
    XInput input;
    ASSERT_TRUE(input.ok()) << "no XTEST extension";
    auto *title = outlet<QLineEdit>("titleField");
    auto *rare = outlet<QCheckBox>("rareBox");
    EXPECT_EQ(title->text(), QStringLiteral("Moby-Dick"));
    title->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->hasFocus(); }));

    // The second argument holds Ctrl down. With everything selected, the typed text replaces the
    // title instead of adding to it.
    input.key(XInput::Key::A, true);  // select all
    input.type(QStringLiteral("emma"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("emma"); }))
        << title->text().toStdString();
    // Nothing is written while typing.
    EXPECT_EQ(item(0).valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Moby-Dick"));

    // Tab takes the focus away from the line edit, which ends the edit and makes the binding write
    // it.
    input.key(XInput::Key::Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rare->hasFocus(); }));
    EXPECT_EQ(item(0).valueForKey(QStringLiteral("title")).toString(), QStringLiteral("emma"));
    // The table reads the same item, so the committed title has to show there as well.
    EXPECT_EQ(outlet<QTableView>("itemTable")->model()->index(0, 0).data().toString(), QStringLiteral("emma"));

    // Space toggles the focused check box, and its binding writes at once, without a change of
    // focus.
    input.key(XInput::Key::Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item(0).valueForKey(QStringLiteral("rare")).toBool(); }));
    EXPECT_TRUE(rare->isChecked());

    // A click on the table's second row selects that item; the bound controls follow it.
    auto *table = outlet<QTableView>("itemTable");
    // visualRect() is in viewport coordinates, while the X pointer needs screen coordinates, hence
    // the mapping below.
    const QRect row = table->visualRect(table->model()->index(1, 0));
    input.click(table->viewport()->mapToGlobal(row.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->items->selectionIndex() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("Walden"); }));
    // The first item was just marked rare and Walden was not, so an unchecked box proves it
    // follows the selection.
    EXPECT_FALSE(rare->isChecked());
}

TEST_F(RealWindow, TheMenuIsValidatedWhenItOpensAndADisabledShortcutDoesNothing)
{
    XInput input;
    ASSERT_TRUE(input.ok());
    auto *menu = outlet<QMenu>("editMenu");
    auto *del = outlets->widget<QAction>(QStringLiteral("deleteCommand"));
    ASSERT_TRUE(del);
    auto *bar = static_cast<QMainWindow *>(window)->menuBar();
    // Worked out once and used for both clicks, so the window must stay where it is during the
    // test.
    const QPoint title = bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center());

    // Two selected: the plural title, enabled.
    doc->items->setSelectionIndexes(IndexSet::fromRange(0, 2));
    input.click(title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(del->text(), QStringLiteral("Delete Items"));
    EXPECT_TRUE(del->isEnabled());
    closeMenu(menu, bar, input);

    // Nothing selected: disabled; and its shortcut, validated as it is pressed, does nothing.
    doc->items->setAvoidsEmptySelection(false);
    doc->items->setSelectionIndexes(IndexSet());
    del->setEnabled(true);  // a stale state from before
    // The table has focus: a line edit would take Ctrl+Backspace for itself, and the bound
    // check box is disabled without a selection.
    auto *table = outlet<QTableView>("itemTable");
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    input.key(XInput::Key::Backspace, true);
    // Waiting for the command to turn disabled proves that the key press arrived and was
    // validated. Without that, zero deletions could just mean the key was still on its way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !del->isEnabled(); }));
    EXPECT_EQ(doc->deletions, 0);
    input.click(title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_FALSE(del->isEnabled());
    // With nothing selected the count is below 2, so the title goes back to the singular.
    EXPECT_EQ(del->text(), QStringLiteral("Delete Item"));
    closeMenu(menu, bar, input);

    // Selected again: the shortcut performs it.
    doc->items->setSelectionIndex(1);
    input.key(XInput::Key::Backspace, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->deletions == 1; }));
}

TEST_F(RealWindow, AClipboardCopyIsReadByAnotherProgramWithItsTypesAndWithoutThePointer)
{
    Pasteboard general = Pasteboard::general();
    // Names the four types first; the calls below then supply the data for each.
    general.declareTypes(
        {MediaIdentifierPasteboardType, VCardPasteboardType, MediaPointerPasteboardType, StringPasteboardType});
    general.setMediaIdentifiers({Uuid::fromString(idA), Uuid::fromString(idB)});
    general.setData(vcard, VCardPasteboardType);
    general.setPointerObject(doc->items->arrangedObjects()[0].object());
    general.setString(QStringLiteral("Moby-Dick"));
    // In this program the pointer resolves for an in-process source.
    EXPECT_TRUE(Pasteboard::general().pointerObject(window));

    QProcess reader;
    // Starts this same executable again; main sees the argument and runs readClipboard instead of
    // the tests.
    reader.setProgram(QCoreApplication::applicationFilePath());
    reader.setArguments({QStringLiteral("--read-clipboard")});
    QEventLoop loop;
    // This process must keep answering the server's selection requests while the reader runs.
    QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 30 seconds if the reader hangs; the state check below then fails the
    // test.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    reader.start();
    loop.exec();
    ASSERT_EQ(reader.state(), QProcess::NotRunning) << "the reader did not finish";
    const QString err = QString::fromUtf8(reader.readAllStandardError());
    ASSERT_EQ(reader.exitCode(), 0) << err.toStdString();
    QMap<QString, QString> seen;
    // Splits at the first "=" and keeps the rest whole, so the "=" padding at the end of base64
    // text survives.
    for (const QString &line : QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        seen.insert(line.section(u'=', 0, 0), line.section(u'=', 1));

    // The one vCard set above is offered under two MIME names; both must be listed and carry the
    // same bytes.
    EXPECT_TRUE(seen.value("mime").split(u',').contains(QStringLiteral("text/vcard")))
        << seen.value("mime").toStdString();
    EXPECT_TRUE(seen.value("mime").split(u',').contains(QStringLiteral("text/x-vcard")));
    EXPECT_TRUE(seen.value("types").split(u',').contains(MediaIdentifierPasteboardType))
        << seen.value("types").toStdString();
    EXPECT_EQ(seen.value("identifiers"), idA + u',' + idB);
    EXPECT_EQ(seen.value("vcard"), QString::fromLatin1(vcard.toBase64()));
    EXPECT_EQ(seen.value("x-vcard"), QString::fromLatin1(vcard.toBase64()));
    EXPECT_EQ(seen.value("string"), QStringLiteral("Moby-Dick"));
    // The bytes arrived, but they name nothing in another process, with or without a source.
    EXPECT_EQ(seen.value("pointerBytes"), QStringLiteral("24"));
    EXPECT_EQ(seen.value("pointer"), QStringLiteral("refused"));
    EXPECT_EQ(seen.value("pointerWithSource"), QStringLiteral("refused"));
}

namespace {
// Starts a real drag of the pointer type once the mouse moved far enough with the button down.
class DragSourceWidget : public QWidget {
public:
    // Holds a reference of its own, so the object stays alive for as long as the drag may need it.
    std::shared_ptr<Object> item;
    Qt::DropAction result = Qt::IgnoreAction;
    bool started = false;
    QSize sizeHint() const override { return {100, 100}; }
    // Remembers the press in widget coordinates, as the point from which the move handler measures
    // distance.
    void mousePressEvent(QMouseEvent *e) override { m_pressedAt = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Passes once per widget, with the left button down and the pointer at least Qt's drag
        // distance from the press. started also keeps later moves from beginning a second drag.
        if (started || !(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        started = true;
        auto *data = new QMimeData;
        // Wraps the drag's own QMimeData, so what is declared and set here travels with the drag.
        Pasteboard pb(data);
        pb.declareTypes({MediaPointerPasteboardType});
        pb.setPointerObject(item);
        QPixmap image(20, 20);
        image.fill(Qt::blue);
        DragHelper helper;
        // The drag runs its own event loop in this call; result keeps its initial IgnoreAction
        // until the drag has ended.
        result = helper.drag(this, data, image, Qt::CopyAction);
    }

private:
    QPoint m_pressedAt;
};

class DropTargetWidget : public QWidget {
public:
    bool dropped = false;
    bool hadSource = false;
    std::shared_ptr<Object> resolved;
    // Qt sends drag and drop events only to widgets that accept drops.
    DropTargetWidget() { setAcceptDrops(true); }
    QSize sizeHint() const override { return {100, 100}; }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // Accepting the enter event is what lets the moves and the drop follow, so the type is
        // checked here and not again in dragMoveEvent.
        if (Pasteboard(e->mimeData()).hasType(MediaPointerPasteboardType))
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        dropped = true;
        // A non-null source means the drag began in this process, the condition under which a
        // pointer can mean anything.
        hadSource = dragSource(e) != nullptr;
        resolved = droppedPointerObject(e);
        e->acceptProposedAction();
    }
};
}  // namespace

TEST_F(RealWindow, ARealDragInsideTheProgramCarriesThePointerToItsDropTarget)
{
    XInput input;
    ASSERT_TRUE(input.ok());
    QWidget pad;
    auto *source = new DragSourceWidget;
    auto *target = new DropTargetWidget;
    // Takes Walden, at index 1; the target must end up with this very object.
    source->item = doc->items->arrangedObjects()[1].object();
    // The layout gives both widgets pad as their parent, so they are deleted with it.
    auto *layout = new QHBoxLayout(&pad);
    layout->addWidget(source);
    layout->addSpacing(60);
    layout->addWidget(target);
    pad.move(500, 100);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));

    // Measured after the pad is exposed, when the layout has placed both widgets.
    const QPoint from = source->mapToGlobal(source->rect().center());
    const QPoint to = target->mapToGlobal(target->rect().center());
    // The drag runs its own loop once it starts; the rest of the gesture comes from a timer.
    std::vector<std::function<void()>> steps;
    // Moves in tenths of the way: for 160 pixels, i = 1 is 16 pixels along and i = 10 is exactly
    // at to. Several small moves let the source see its drag distance being passed.
    for (int i = 1; i <= 10; ++i)
        steps.push_back([&, i] { input.move(from + (to - from) * i / 10); });
    // One more pixel of movement over the target before the button is released.
    steps.push_back([&] { input.move(to + QPoint(1, 1)); });
    steps.push_back([&] { input.release(); });
    size_t next = 0;
    QTimer gesture;
    QObject::connect(&gesture, &QTimer::timeout, [&] {
        // The timer keeps firing after the last step, so the index is checked first.
        if (next < steps.size())
            steps[next++]();
    });
    // The pointer must be over the source before the press, or another widget would get it.
    input.move(from);
    input.press();
    gesture.start(30);
    // Twelve steps at 30 ms take about 0.36 seconds; 10 seconds is the limit. Waiting for the
    // steps as well as the drop makes sure the whole gesture was played.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target->dropped && next == steps.size(); }, 10000))
        << "started " << source->started << ", steps " << next;
    gesture.stop();
    EXPECT_TRUE(source->started);
    EXPECT_TRUE(target->hadSource);
    // Compares pointers, so the target must get the same object and not an equal one.
    EXPECT_EQ(target->resolved, source->item);
    EXPECT_EQ(source->result, Qt::CopyAction);
}

// The second program: reads the clipboard through the X server and reports what it found.
static int readClipboard(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data) {
        std::fprintf(stderr, "no clipboard data\n");
        return 2;
    }
    const Pasteboard pb(data);
    QStringList ids;
    for (const Uuid &u : pb.mediaIdentifiers())
        ids << u.toString();
    // Any non-null source will do: it shows that merely passing one does not make a pointer from
    // another process resolve.
    QObject someSource;
    auto out = [](const QString &key, const QString &value) {
        std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
    };
    out(QStringLiteral("mime"), data->formats().join(u','));
    out(QStringLiteral("types"), pb.types().join(u','));
    out(QStringLiteral("identifiers"), ids.join(u','));
    // Base64 keeps the vCard's line breaks out of a report that is read line by line.
    out(QStringLiteral("vcard"), QString::fromLatin1(data->data(QStringLiteral("text/vcard")).toBase64()));
    out(QStringLiteral("x-vcard"), QString::fromLatin1(data->data(QStringLiteral("text/x-vcard")).toBase64()));
    out(QStringLiteral("string"), pb.stringForType(StringPasteboardType));
    out(QStringLiteral("pointerBytes"), QString::number(pb.dataForType(MediaPointerPasteboardType).size()));
    out(QStringLiteral("pointer"), pb.pointerObject(nullptr) ? QStringLiteral("resolved") : QStringLiteral("refused"));
    out(QStringLiteral("pointerWithSource"),
        pb.pointerObject(&someSource) ? QStringLiteral("resolved") : QStringLiteral("refused"));
    // Pushes the buffered report into the parent's pipe before the application object is torn
    // down.
    std::fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    // Log lines go to standard error, so they cannot mix with the reader's report on standard
    // output.
    platform::setLogSink([](const QString &line) { std::fprintf(stderr, "log: %s\n", qPrintable(line)); });
    // Checked before an application object exists, because Qt aborts the program when the xcb
    // plugin finds no display.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    // Must come before the test framework and Application are set up: the child should report and
    // leave, not run tests.
    if (argc > 1 && qstrcmp(argv[1], "--read-clipboard") == 0)
        return readClipboard(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Qt needs its application object before widgets are created, so it is built ahead of the
    // tests.
    Application app(argc, argv);
    registerSmokeWindow();
    return RUN_ALL_TESTS();
}

// Stands after main, but test registration happens during static initialisation, so RUN_ALL_TESTS
// still includes it.
TEST_F(RealWindow, ASheetStaysAboveItsWindowRaisedAfterItAndTakesTheClick)
{
    XInput input;
    ASSERT_TRUE(input.ok()) << "no XTEST extension";
    auto *sheet = new QDialog;
    auto *answer = new QPushButton(QStringLiteral("Start"), sheet);
    // A click on Start accepts the dialog, which the completion should report as
    // QDialog::Accepted.
    QObject::connect(answer, &QPushButton::clicked, sheet, &QDialog::accept);
    (new QVBoxLayout(sheet))->addWidget(answer);
    // Empty means no answer yet; a plain int starting at 0 would look like QDialog::Rejected.
    std::optional<int> code;
    QtPresenter presenter;
    presenter.beginSheet(sheet, window, [&](int c) { code = c; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // A document window is shown and raised after its set-up, which may have opened a sheet.
    window->raise();
    window->activateWindow();
    // Asks the X server for the stacking order by window id, and keeps asking because raising
    // takes effect asynchronously.
    EXPECT_TRUE(QTest::qWaitFor([&] { return input.isStackedAbove(sheet->winId(), window->winId()); }));
    // The click goes to a screen position, so the sheet gets it only if it really lies on top
    // there.
    input.click(answer->mapToGlobal(answer->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return code.has_value(); }));
    // With no answer, -1 fails the comparison instead of throwing on an empty optional.
    EXPECT_EQ(code.value_or(-1), int(QDialog::Accepted));
    // Deleted here while the document window still exists; TearDown closes that one later.
    delete sheet;
}
