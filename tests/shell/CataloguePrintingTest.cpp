// The document's Print command through to a PDF file, read back with poppler's pdftotext.

#include "DocumentFixture.h"

#include "shell/LICataloguePrinting.h"
#include "shell/LIDocumentHooks.h"

#include "platform/appkit/Presenter.h"
#include "platform/services/AddressBook.h"

#include "support/FakePresenter.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The print dialog confirmed with "Print to File".
class PdfPresenter : public vltest::FakePresenter {
public:
    QString path;
    int shown = 0;
    // Stands in for the user's choices in the dialog. Returning true means confirmed, and at 72
    // dots per inch one device unit is one point.
    bool runPrintDialog(QPrinter *printer, QWidget *) override
    {
        ++shown;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        printer->setResolution(72);
        return true;
    }
    // The completion is called at once, so the PDF is finished by the time the print command
    // returns and the test needs no event loop.
    void beginPrintDialog(QPrinter *printer, QWidget *window, std::function<void(bool)> completion) override
    {
        completion(runPrintDialog(printer, window));
    }
};

// Returns the text of the PDF. A failure is recorded with ADD_FAILURE, since ASSERT cannot be used
// in a function with a result, and the empty string then makes the caller's checks for text fail
// too.
QString pdfText(const QString &pdf)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (program.isEmpty()) {
        ADD_FAILURE() << "pdftotext not found (poppler-utils)";
        return {};
    }
    QProcess process;
    // With -raw the text comes in the order it was drawn, and the final dash sends it to standard
    // output instead of a file.
    process.start(program, {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    // The limit of 20 seconds keeps a hanging tool from blocking the whole run.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Adds the real printing hook, the PDF presenter and a fixed account name to the document fixture.
// TearDown undoes them before the base fixture is taken down.
class CataloguePrintingTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        saved = documentHooks();
        // Emptied first, so that a catalogue can only be printed by the hook installed on the next
        // line.
        documentHooks().printCatalogue = nullptr;
        installCataloguePrinting();
        // The presenter is a member and is registered by address, so the former one has to be put
        // back before the fixture is destroyed.
        previous = platform::Presenter::setCurrent(&presenter);
        // The heading is built from the account's name, which would otherwise differ between
        // machines.
        platform::setAccountFullNameOverride(QStringLiteral("Ada Lovelace"));
    }
    void TearDown() override
    {
        platform::setAccountFullNameOverride(std::nullopt);
        platform::Presenter::setCurrent(previous);
        documentHooks() = saved;
        DocumentFixture::TearDown();
    }
    LIDocumentHooks saved;
    PdfPresenter presenter;
    platform::Presenter *previous = nullptr;
};

}  // namespace

// Three of the four items are on the shelf, and the PDF must hold just those, with a heading, the
// sort and the page's range of creators.
TEST_F(CataloguePrintingTest, PrintCommandWritesTheShownItemsWithTheListsSort)
{
    item(QStringLiteral("Mort"), QStringLiteral("Terry Pratchett"));
    auto shelved = shelf(QStringLiteral("To Print"));
    vltest::inPass([&] {
        for (const auto &m : {item(QStringLiteral("Good Omens"), QStringLiteral("Neil Gaiman\nTerry Pratchett")),
                              item(QStringLiteral("Emma"), QStringLiteral("Jane Austen")),
                              item(QStringLiteral("Dune"), QStringLiteral("Frank Herbert"))})
            shelved->addMedium(m);
    });
    select({shelved});  // "Mort" is not shown
    QTemporaryDir dir;
    presenter.path = dir.filePath(QStringLiteral("catalogue.pdf"));

    // The dialog and the printing both run inside this call.
    document->printShowingPrintPanel(true);
    ASSERT_EQ(presenter.shown, 1);
    ASSERT_TRUE(QFile::exists(presenter.path));
    const QString text = pdfText(presenter.path);
    EXPECT_TRUE(text.contains(QStringLiteral("Ada Lovelace's Library"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("3 Items, Sorted by Creator"))) << text.toStdString();
    // Index texts from the list's vocabulary: the first creator's last name; the page's range
    // from the first to the last of the creator order (Austen, Gaiman, Herbert).
    EXPECT_TRUE(text.contains(QStringLiteral("Austen - Herbert"))) << text.toStdString();
    // Counting, rather than searching, also catches an item that was printed twice.
    for (const char *title : {"Emma", "Good Omens", "Dune"})
        EXPECT_EQ(text.count(QString::fromLatin1(title)), 1) << title << " once, each title once:\n"
                                                             << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Mort"))) << "only the shown items";
    // The two creators are stored on separate lines and are joined with an ampersand in print.
    EXPECT_TRUE(text.contains(QStringLiteral("Neil Gaiman & Terry Pratchett")));
}
