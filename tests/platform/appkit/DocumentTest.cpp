/*
 * Opens, edits, saves and closes documents against a window built in code, and checks what each
 * step leaves behind. The fixture registers a builder under "TextWindow" and makes its own
 * controller the shared one. Opening a file passes its bytes to the document, then builds the
 * window with the document as owner, then lets the document put its text into the connected label.
 * Closing goes through the fake presenter, whose answer has to be queued before the close that
 * asks for it.
 */
#include "platform/appkit/Document.h"
#include "platform/foundation/Exception.h"

#include "support/FakePresenter.h"
#include "support/TestHooks.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace platform;

namespace {

class TextDocument : public Document {
public:
    QString text;
    QStringList loaded;
    QString windowNibName() const override { return QStringLiteral("TextWindow"); }
    std::optional<QByteArray> dataRepresentationOfType(const QString &) override { return text.toUtf8(); }
    bool loadDataRepresentation(const QByteArray &data, const QString &type) override
    {
        // Gives the tests a load failure that does not depend on the file type: a .txt file
        // starting with BAD has an accepted extension but is refused here, and the text stays as
        // it was.
        if (data.startsWith("BAD"))
            return false;
        text = QString::fromUtf8(data);
        return true;
    }
    void windowControllerDidLoadNib(WindowController &controller) override
    {
        // This check has to come before the label lookup below, which dereferences its result. A
        // missing outlet raises here, and the exception's reason is the resource name followed by
        // the message.
        controller.outlets().checkConnected({QStringLiteral("textLabel"), QStringLiteral("notes")},
                                            QStringLiteral("TextWindow"), QStringLiteral("nib hooked up wrong"));
        // Taken after the builder has returned, so the list also holds "window", which the builder
        // itself does not set.
        loaded = controller.outlets().names();
        controller.outlets().widget<QLabel>(QStringLiteral("textLabel"))->setText(text);
    }
};

class WindowResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures the fixture, so the registration must not outlive it; TearDown
        // removes it under the same name.
        WindowResources::registerBuilder(QStringLiteral("TextWindow"), [this](WindowResourceContext &c) {
            // Recording each call shows both who owned the window and how often it was built.
            owners.push_back(c.owner);
            auto *window = new QWidget;
            // The label is a child of the window, so deleting the window deletes it too.
            auto *label = new QLabel(window);
            (new QVBoxLayout(window))->addWidget(label);
            c.outlets.set(QStringLiteral("textLabel"), label);
            if (connectNotes)
                c.outlets.set(QStringLiteral("notes"), std::make_shared<Object>());
            return window;
        });
        // The earlier shared controller is kept so that TearDown can put it back for other tests.
        previous = DocumentController::setShared(controller);
        controller->registerDocumentType(QStringLiteral("Text"), {QStringLiteral("txt")},
                                         [] { return std::make_shared<TextDocument>(); });
    }
    void TearDown() override
    {
        // Loops over a copy because closing a document takes it out of the controller's list. The
        // copy's shared pointers also keep each document alive until its close() has returned.
        for (auto &d : std::vector<std::shared_ptr<Document>>(controller->documents()))
            d->close();
        DocumentController::setShared(previous);
        WindowResources::unregisterBuilder(QStringLiteral("TextWindow"));
    }
    // The file object goes out of scope on return, which flushes and closes it, so a caller can
    // open the path at once. An existing file of that name is overwritten.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = vltest::testHome() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Read when the builder runs, so a test must change it before it first asks for the window.
    bool connectNotes = true;
    std::vector<Object *> owners;
    std::shared_ptr<DocumentController> controller = std::make_shared<DocumentController>();
    std::shared_ptr<DocumentController> previous;
};

}  // namespace

TEST_F(WindowResourceTest, OpeningAFileBuildsItsWindowWithTheDocumentAsOwnerAndItsOutlets)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "hello");
    DocumentOpenResult r = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // The cast holds because the factory registered for txt makes a TextDocument.
    auto *doc = static_cast<TextDocument *>(r.document.get());
    EXPECT_EQ(doc->fileName(), path);
    ASSERT_EQ(doc->windowControllers().size(), 1u);
    WindowController &wc = *doc->windowControllers()[0];
    QWidget *window = wc.window();
    ASSERT_TRUE(window && window->isVisible());
    // One entry means the window was built once, and for this document.
    EXPECT_EQ(owners, std::vector<Object *>{doc});
    EXPECT_EQ(doc->loaded, (QStringList{"textLabel", "notes", "window"}));
    EXPECT_EQ(wc.outlets().widget<QLabel>(QStringLiteral("textLabel"))->text(), QStringLiteral("hello"));
    // "[*]" is Qt's placeholder for the modified mark; without it in the title, Qt has nowhere to
    // show that mark.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("notes.txt[*]"));
    EXPECT_EQ(WindowController::of(wc.outlets().widget<QLabel>(QStringLiteral("textLabel"))), &wc);

    // Opening the same file again answers the open document; the key window's is current.
    EXPECT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true).document, r.document);
    EXPECT_EQ(controller->documents().size(), 1u);
    // The current document follows the active window, and activation is asynchronous, so the test
    // waits for it before asking.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(controller->currentDocument(), doc);

    // Edits mark the window; saving writes the file and clears the mark.
    doc->text = QStringLiteral("changed");
    doc->updateChangeCount(ChangeType::Done);
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(Dispatcher::shared().send(QStringLiteral("saveDocument:"), nullptr));
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("changed"));
}

TEST_F(WindowResourceTest, AMissingOutletFailsTheWindowSetUpNamingTheResource)
{
    connectNotes = false;
    auto doc = std::make_shared<TextDocument>();
    doc->makeWindowControllers();
    try {
        // The window is built on this first request, not by makeWindowControllers(), so the failed
        // outlet check surfaces here.
        doc->windowControllers()[0]->window();
        ADD_FAILURE() << "no assertion";
    } catch (const Exception &e) {
        EXPECT_EQ(e.name(), InternalInconsistencyException);
        EXPECT_EQ(e.reason(), QStringLiteral("TextWindow: nib hooked up wrong"));
    }
    // A view that was connected and then destroyed is not connected any more.
    OutletTable table;
    auto *label = new QLabel;
    table.set(QStringLiteral("label"), label);
    // A name set to a null object still counts as missing, just like one that was not set at all.
    table.set(QStringLiteral("empty"), std::shared_ptr<Object>());
    EXPECT_TRUE(table.missing({QStringLiteral("label")}).isEmpty());
    delete label;
    EXPECT_EQ(table.missing({QStringLiteral("label"), QStringLiteral("empty"), QStringLiteral("never")}),
              (QStringList{"label", "empty", "never"}));
}

TEST_F(WindowResourceTest, OpeningFailuresAnswerAnErrorAndAddNoDocument)
{
    struct Case {
        QString url;
        QString error;
    };
    // The extension is accepted, so this case fails on its contents; the next one fails on its
    // type, and the third because the file does not exist.
    const QString bad = writeFile(QStringLiteral("bad.txt"), "BAD content");
    const QString other = writeFile(QStringLiteral("image.png"), "x");
    const Case cases[] = {
        {QUrl::fromLocalFile(bad).toString(), QStringLiteral("The document “bad.txt” could not be read.")},
        {QUrl::fromLocalFile(other).toString(),
         QStringLiteral(
             "The document “image.png” could not be opened. Vellowick Library cannot open files of this type.")},
        {QUrl::fromLocalFile(vltest::testHome() + QStringLiteral("/absent.txt")).toString(),
         QStringLiteral("The document “absent.txt” could not be opened.")},
    };
    for (const Case &c : cases) {
        DocumentOpenResult r = controller->openDocumentWithContentsOfURL(QUrl(c.url), true);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_TRUE(controller->documents().empty());
}

TEST_F(WindowResourceTest, TheCloseBoxAsksAnEditedDocumentAndCancelKeepsEverything)
{
    auto doc = std::static_pointer_cast<TextDocument>(controller->openUntitledDocumentAndDisplay(true));
    ASSERT_TRUE(doc);
    // A QPointer turns null when the widget is deleted, which lets the test tell a hidden window
    // from a destroyed one.
    QPointer<QWidget> window = doc->windowControllers()[0]->window();
    doc->updateChangeCount(ChangeType::Done);

    vltest::fakePresenter().answerAlert(QStringLiteral("Cancel"));
    window->close();
    vltest::fakePresenter().endSheets();
    EXPECT_EQ(vltest::fakePresenter().lastCall().title,
              QStringLiteral("Do you want to save the changes you made in the document “Untitled”?"));
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_EQ(controller->documents().size(), 1u);

    std::weak_ptr<Document> weak = doc;
    // The test's own reference has to go first, or the document could not expire after the close
    // below.
    doc.reset();
    vltest::fakePresenter().answerAlert(QStringLiteral("Don't Save"));
    window->close();
    vltest::fakePresenter().endSheets();
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(!window || !window->isVisible());
    // Deferred deletions normally wait for the event loop, which this test does not run, so they
    // are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(WindowResourceTest, AnUneditedDocumentClosesAtOnceAndASecondWindowClosesAlone)
{
    auto doc = controller->openUntitledDocumentAndDisplay(true);
    auto second = std::make_shared<WindowController>(new QWidget);
    doc->addWindowController(second);
    QPointer<QWidget> secondWindow = second->window();
    secondWindow->show();
    // From here the document's reference keeps the second controller alive, so closing its window
    // can release it.
    second.reset();

    // Not the document's last window: only that window goes.
    secondWindow->close();
    EXPECT_EQ(doc->windowControllers().size(), 1u);
    EXPECT_EQ(controller->documents().size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(secondWindow.isNull());

    doc->windowControllers()[0]->window()->close();
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 0u);

    // A document closes out of whichever controller holds it, shared or not.
    auto local = std::make_shared<DocumentController>();
    // Added to a local controller while the fixture's remains the shared one, so close() cannot
    // simply remove it from the shared list.
    auto other = std::make_shared<TextDocument>();
    local->addDocument(other);
    other->close();
    EXPECT_TRUE(local->documents().empty());
}
