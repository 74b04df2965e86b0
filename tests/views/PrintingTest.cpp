/*
 * Checks the printed catalogue at three depths: the geometry and texts of its page cells, their
 * painting into an image, and the PDF that a print run produces. Several tests set a page size and
 * items on an LIPrintingView and read its pages, columns and header back. The later ones go
 * through printCatalogue with a substituted Presenter and then inspect the file itself, partly
 * with poppler's tools. The current presenter and the account name override outlive a single test,
 * so a test that replaces one puts it back before it ends.
 */
#include "views/LIPrintingView.h"

#include "model/LIBook.h"
#include "model/LIMedia-CoverImage_p.h"
#include "model/LIMovie.h"
#include "platform/appkit/Presenter.h"
#include "platform/services/AddressBook.h"
#include "views/ShelfInterfaces.h"

#include "support/FakePresenter.h"
#include "support/LogCapture.h"
#include "support/PdfCapture.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Index texts: the sorting value's text, with "" for a missing value.
class Vocabulary : public SortVocabulary {
public:
    // Cuts the text to its first character in upper case, so "Brazil" is indexed as "B". A value
    // that is not a string gives a null string, which the view shows as "unknown".
    QString compositeString(const platform::Value &value, const QString &) const override
    {
        return value.isString() ? value.string().left(1).toUpper() : QString();
    }
    QString humanReadableNameOfSortDirection(const QString &, bool) const override { return {}; }
    QMenu *attributesPopUpMenu(const QStringList &, const std::vector<std::shared_ptr<LIMedia>> &) const override
    {
        return nullptr;
    }
};

// Builds n books whose titles start with a letter that cycles through the alphabet: index 0 gives
// "Archive 0", 25 gives "Zrchive 25" and 26 starts again with "Archive 26". With more than 26
// items the list is therefore not in title order.
std::vector<std::shared_ptr<LIMedia>> books(int n)
{
    std::vector<std::shared_ptr<LIMedia>> items;
    for (int i = 0; i < n; ++i) {
        auto book = std::make_shared<LIBook>();
        book->setValueForKey(platform::Value(QStringLiteral("%1rchive %2").arg(QChar(u'A' + i % 26)).arg(i)),
                             QStringLiteral("title"));
        items.push_back(book);
    }
    return items;
}

// Walks the page arithmetic over its boundaries. The expected column counts fit one column per 125
// points of width with a minimum of one: 540 gives 4, 250 gives 2, 249 gives 1 and 100 still gives
// 1. Rows are whole 20-point steps in the height left after 61 points, so 700 gives 31.
TEST(PrintedCatalogue, Pagination)
{
    Vocabulary vocabulary;
    // The perPage value is the capacity of a page, columns times rows, and not the number of items
    // on it. The pages value is items divided by perPage, rounded up: 125 items at 124 a page need
    // 2.
    struct Case {
        QSizeF page;
        int items;
        std::size_t columns;
        int perPage;
        std::size_t pages;
    } cases[] = {
        {{540, 720}, 300, 4, 4 * 32, 3},                              // (720 − 61) / 20 = 32 rows
        {{540, 700}, 124, 4, 4 * 31, 1},                              // 31 rows: exactly one page
        {{540, 700}, 125, 4, 4 * 31, 2}, {{100, 700}, 40, 1, 31, 2},  // narrower than a column: still one
        {{249, 700}, 10, 1, 31, 1},      {{250, 700}, 10, 2, 62, 1},
        {{540, 81}, 9, 4, 4, 3},  // the shortest page that holds a row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 × %2, %3 items").arg(c.page.width()).arg(c.page.height()).arg(c.items).toStdString());
        LIPrintingView view(vocabulary);
        view.setPageSize(c.page);
        view.setItems(books(c.items));
        ASSERT_EQ(view.pages().size(), c.pages);
        EXPECT_EQ(view.pages()[0]->columns().size(), c.columns);
        EXPECT_EQ(view.pages()[0]->maximumItemCount(), c.perPage);
        // Pages are stacked from top to bottom in one frame, so three pages of 720 make it 2160
        // high and the second page begins at y = 720.
        EXPECT_EQ(view.frameSize(), QSizeF(c.page.width(), c.page.height() * double(c.pages)));
        // Columns fill in order, each up to its rows.
        const int perColumn = c.perPage / int(c.columns);
        // The first column takes items up to its own rows before the second gets one: with 10
        // items and 31 rows it holds all 10, and with 9 items on the shortest page it holds 1.
        EXPECT_EQ(int(view.pages()[0]->columns()[0]->columnItems().size()), std::min(perColumn, c.items));
    }
    // Dividing the 650 points by 20 would give 32 rows. The expected 31 shows that the column sets
    // part of its own height aside, in step with the 61 points counted for the whole page.
    EXPECT_EQ(LIPrintingColumnCell::maximumItemCountForColumnHeight(700 - 50), 31);
}

// Tells two kinds of emptiness apart. Having no items is normal and is not logged, while a page
// too small for a single row is logged when there are items to place.
TEST(PrintedCatalogue, NothingToHoldMakesNoPagesAndSaysSo)
{
    Vocabulary vocabulary;
    LIPrintingView view(vocabulary);
    view.setPageSize({540, 700});
    view.setItems({});
    EXPECT_TRUE(view.pages().empty());
    EXPECT_EQ(view.frameSize().height(), 0);
    EXPECT_FALSE(vltest::capturedLogContains(QStringLiteral("holds no items")));

    // A height of 80 is one point short of the shortest usable page: (80 − 61) / 20 is below one
    // row. The other two sizes have a negative height and no width.
    for (QSizeF page : {QSizeF(540, 80), QSizeF(540, -20), QSizeF(0, 700)}) {
        // The log is emptied for each size, since a message left by the size before would satisfy
        // the check below.
        vltest::clearCapturedLog();
        view.setPageSize(page);
        view.setItems(books(5));
        EXPECT_TRUE(view.pages().empty());
        EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("holds no items")));
    }
}

// Covers the texts derived from items: index letters, range labels, the two lines of an entry, and
// the substitutes used when a title is missing.
TEST(PrintedCatalogue, LabelsAndLines)
{
    Vocabulary vocabulary;
    LIPrintingView view(vocabulary);
    view.setPageSize({540, 700});
    auto items = books(3);  // "Archive 0", "Brchive 1", "Crchive 2"
    auto untitled = std::make_shared<LIBook>();
    auto movie = std::make_shared<LIMovie>();
    movie->setValueForKey(platform::Value(QStringLiteral("Brazil")), QStringLiteral("title"));
    movie->setValueForKey(platform::Value(QStringLiteral("Terry Gilliam\nTom Stoppard")), QStringLiteral("director"));
    items.push_back(untitled);
    items.push_back(movie);
    view.setItems(items);
    ASSERT_EQ(view.pages().size(), 1u);
    // Both references are read again after the sort descriptor changes, so the test relies on that
    // call leaving the existing page cells in place. Once the page size and items change, the
    // cells are fetched anew from the view.
    const auto &page = *view.pages()[0];
    const auto &first = *page.columns()[0];
    EXPECT_EQ(first.firstSortedString(), QStringLiteral("A"));
    // The range comes from the first and last positions and not from the alphabet. The items run
    // Archive, Brchive, Crchive, untitled, Brazil, so the last text is "B" although a "C" stands
    // before it.
    EXPECT_EQ(first.lastSortedString(), QStringLiteral("B"));
    EXPECT_EQ(first.rangeLabel(), QStringLiteral("A - B"));
    EXPECT_EQ(view.indexText(*untitled), QStringLiteral("unknown"));
    EXPECT_EQ(first.linesForItem(*untitled).first, QStringLiteral("untitled"));
    EXPECT_EQ(page.subsetTitle(), QStringLiteral("A - B"));  // one column holds all

    // Sorting by director puts the director on the second line, and names separated by line breaks
    // in the value are joined with an ampersand.
    view.setSortDescriptor(platform::SortDescriptor(QStringLiteral("director")));
    EXPECT_EQ(first.linesForItem(*movie),
              std::make_pair(QStringLiteral("Brazil"), QStringLiteral("Terry Gilliam & Tom Stoppard")));

    // The last index text comes from the last column with items; equal texts make one.
    view.setSortDescriptor(std::nullopt);
    // With two rows per column, three items put A and B in the first column and C in the second.
    // The last two columns stay empty, so the subset title has to look past them to find "C".
    view.setPageSize({540, 61 + 40});  // two rows per column
    view.setItems(books(3));
    ASSERT_EQ(view.pages().size(), 1u);
    EXPECT_EQ(view.pages()[0]->subsetTitle(), QStringLiteral("A - C"));
    EXPECT_TRUE(view.pages()[0]->columns()[3]->columnItems().empty());
    // An empty column has no first text at all, which differs from the "unknown" given for an item
    // without a title.
    EXPECT_FALSE(view.pages()[0]->columns()[3]->firstSortedString());
    auto same = books(1);
    // The same item is listed twice on purpose: both ends of the range read "A", and the label
    // must not become "A - A".
    view.setItems({same[0], same[0]});
    EXPECT_EQ(view.pages()[0]->columns()[0]->rangeLabel(), QStringLiteral("A"));
}

TEST(PrintedCatalogue, HeaderNamesOwnerCountAndSort)
{
    // The override replaces the name for the whole process, so the end of the test removes it
    // again.
    platform::setAccountFullNameOverride(QStringLiteral("Ada Lovelace"));
    Vocabulary vocabulary;
    LIPrintingView view(vocabulary);
    view.setPageSize({540, 720});
    view.setItems(books(200));
    EXPECT_EQ(view.header().ownerLine(), QStringLiteral("Ada Lovelace's Library\n"));
    // A page of this size holds 128 items, so 200 can only be the full count. No sort descriptor
    // was set, which shows that title is the order named by default.
    EXPECT_EQ(view.header().countLine(), QStringLiteral("200 Items, Sorted by Title")) << "all items, not the page's";
    platform::setAccountFullNameOverride(std::nullopt);
}

// Checks how the header tiles covers into 12-point columns across its band, taking heights through
// a callback so that no real pictures are needed.
TEST(PrintedCatalogue, MosaicSkipsCoversWithoutHeightAndEnds)
{
    const QRectF band(0, 0, 540, 50);
    // Turns a list of heights into the callback that mosaic expects. The inner lambda copies the
    // list, because the parameter is gone by the time the callback runs.
    const auto heights = [](std::vector<double> h) { return [h](std::size_t i) { return h[i]; }; };
    EXPECT_TRUE(LIPrintingHeaderCell::mosaic(band, 0, heights({})).empty());
    // Covers of zero height never fill a column, so a loop that waits for the column to fill would
    // run forever unless it notices that nothing can be placed.
    EXPECT_TRUE(LIPrintingHeaderCell::mosaic(band, 2, heights({0, 0})).empty()) << "must end";

    const auto covers = LIPrintingHeaderCell::mosaic(band, 3, heights({0, 30, 18}));
    ASSERT_FALSE(covers.empty());
    for (const auto &[index, rect] : covers) {
        EXPECT_NE(index, 0u);
        EXPECT_DOUBLE_EQ(rect.width(), 12);
    }
    // A column is full once it passes the band (30, 18, 30); the order runs on into the next.
    EXPECT_EQ(covers[0].first, 1u);
    EXPECT_EQ(covers[1].first, 2u);
    // The second cover starts where the first ends, at 30. The two together reach 48, still inside
    // the band of 50, so a third starts there and runs on to 78.
    EXPECT_DOUBLE_EQ(covers[1].second.y(), 30);
    EXPECT_EQ(covers[2].first, 1u);
    EXPECT_DOUBLE_EQ(covers[2].second.y(), 48);
    EXPECT_EQ(covers[3].first, 2u);
    EXPECT_DOUBLE_EQ(covers[3].second.topLeft().x(), 12);
    EXPECT_DOUBLE_EQ(covers[3].second.y(), 0);
    // The band holds 540 / 12 = 45 columns, and the last of them starts at 44 × 12 = 528.
    EXPECT_DOUBLE_EQ(covers.back().second.x(), 528) << "columns fill the band";
}

TEST(PrintedCatalogue, PrintsOnePdfPagePerPageAndRendersIntoAnImage)
{
    Vocabulary vocabulary;
    LIPrintingView view(vocabulary);
    view.setPageSize({540, 720});
    view.setItems(books(300));
    vltest::PdfCapture pdf;
    platform::PrintOperation operation(view);
    // 300 items at 128 a page make three pages, and the operation must write as many PDF pages as
    // the view has.
    ASSERT_TRUE(operation.runOperation(pdf.writer()));
    EXPECT_EQ(pdf.pageCount(), 3);

    QImage image(540, 720, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // The rectangle is in the coordinates of the whole frame and paint does not shift the
        // painter to match. The second page is therefore drawn below the 720 rows of the image and
        // leaves it white.
        view.paint(p, QRectF(0, 720, 540, 720));  // the second page's band only
    }
    // Nothing of the second page lands here: the painter was not moved to its band.
    int ink = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 540; ++x)
            ink += qGray(image.pixel(x, y)) < 250;
    EXPECT_EQ(ink, 0);
    {
        QPainter p(&image);
        // Moving the origin up by one page height brings the band from 720 to 1440 onto the image.
        p.translate(0, -720);
        view.paint(p, QRectF(0, 720, 540, 720));
    }
    // The column lines and text are there now: the 0.5 grey line at the top of the columns.
    EXPECT_LT(qGray(image.pixel(100, 50)), 250);
    // The counter still stands at zero from the blank image. The stricter limit of 128 leaves out
    // light greys and antialiased edges, so what is counted is mainly text.
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 540; ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(ink, 1000);
}

// Answers the print dialog, sending the output to a PDF file as a user choosing "Print to File".
class PdfPresenter : public vltest::FakePresenter {
public:
    QString path;
    // The answer given to the dialog; false plays a user who cancels.
    bool confirm = true;
    int shown = 0;
    // Records whether the last dialog was given a window to attach to.
    bool sheet = false;
    // Sets up the printer before answering, even when the answer is no. A cancelled run thus has a
    // valid output file name, and the absence of the file shows that the caller heeded the answer.
    bool runPrintDialog(QPrinter *printer, QWidget *window) override
    {
        ++shown;
        sheet = window != nullptr;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        // At 72 dots per inch one device unit equals one point, so page sizes in points carry over
        // unchanged.
        printer->setResolution(72);
        return confirm;
    }
    // Completes before returning, with no event loop needed. The tests depend on this, as they
    // read the result right after calling printCatalogue.
    void beginPrintDialog(QPrinter *printer, QWidget *window, std::function<void(bool)> completion) override
    {
        completion(runPrintDialog(printer, window));
    }
};

// Runs the whole path from the dialog to the file, and checks that a cancelled run, an empty list
// and a page without room for a row report false and leave no file.
TEST(PrintedCatalogue, ThroughThePrintDialog)
{
    QTemporaryDir dir;
    PdfPresenter presenter;
    platform::Presenter *previous = platform::Presenter::setCurrent(&presenter);
    Vocabulary vocabulary;
    const auto items = books(300);
    // Paper sizes include the 36-point margins. 612 × 792 leaves 540 × 720, while a height of 150
    // leaves 78, which is less than the 81 points that one row needs.
    struct Case {
        const char *name;
        bool confirm;
        int count;
        QSizeF paper;
        bool printed;
    } cases[] = {{"printed", true, 300, {612, 792}, true},
                 {"cancelled", false, 300, {612, 792}, false},
                 {"no items", true, 0, {612, 792}, false},
                 {"page too small", true, 300, {612, 150}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file name of its own for each case keeps the check for a missing file from meeting the
        // output of an earlier case.
        presenter.path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        presenter.confirm = c.confirm;
        platform::PrintInfo info;
        info.paperSize = c.paper;
        QWidget window;
        std::optional<bool> printed;
        printCatalogue(std::vector<std::shared_ptr<LIMedia>>(items.begin(), items.begin() + c.count),
                       platform::SortDescriptor(QStringLiteral("title")), vocabulary, info, true, &window,
                       [&](bool p) { printed = p; });
        ASSERT_TRUE(printed.has_value());
        EXPECT_EQ(*printed, c.printed);
        EXPECT_TRUE(presenter.sheet);
        QFile file(presenter.path);
        if (!c.printed) {
            EXPECT_FALSE(file.exists()) << "nothing printed";
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        int pages = 0;
        // Counts page objects in the raw bytes. The searched text is 11 characters long, so the
        // byte after it tells "/Page" from "/Pages", the node of the page tree, which is not
        // counted.
        for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0; at = bytes.indexOf("/Type /Page", at + 1))
            pages += bytes.mid(at + 11, 1) != "s";
        EXPECT_EQ(pages, 3);  // Letter less 36-pt margins: 4 columns of 32
    }
    // The dialog appears in all four cases: the lack of anything to print is found out after the
    // user has answered.
    EXPECT_EQ(presenter.shown, 4);
    // The presenter is a local object, so the earlier one must be current again before it goes out
    // of scope.
    platform::Presenter::setCurrent(previous);
}

// The text of a PDF's pages as poppler's tools read it back (the file, not our own model of it).
QString popplerOutput(const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    // A missing tool counts as a test failure and not as a skip. The empty text returned lets the
    // caller go on to its own checks.
    if (program.isEmpty()) {
        ADD_FAILURE() << tool.toStdString() << " not found (poppler-utils)";
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    // Waits at most 20 seconds. A program that could not start also makes the wait return false,
    // so it is reported here too.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads the finished file back with separate tools, so the text, its order and its division into
// pages are checked independently of the view's own cells.
TEST(PrintedCatalogue, PdfReadsBackWithOwnerCountSortAndTitles)
{
    platform::setAccountFullNameOverride(QStringLiteral("Ada Lovelace"));
    QTemporaryDir dir;
    PdfPresenter presenter;
    presenter.path = dir.filePath(QStringLiteral("catalogue.pdf"));
    platform::Presenter *previous = platform::Presenter::setCurrent(&presenter);
    Vocabulary vocabulary;
    // Already in title order, twelve to a letter: "Ax Title 000" … "Yx Title 299", each by its
    // own writer (the second line under the title order).
    std::vector<std::shared_ptr<LIMedia>> items;
    QStringList titles;
    for (int i = 0; i < 300; ++i) {
        // The number is padded to three digits so that no title is contained in another; without
        // that, a search for "Title 1" would also match "Title 10".
        titles << QStringLiteral("%1x Title %2").arg(QChar(u'A' + i / 12)).arg(i, 3, 10, QLatin1Char('0'));
        auto book = std::make_shared<LIBook>();
        book->setValueForKey(platform::Value(titles.back()), QStringLiteral("title"));
        book->setValueForKey(platform::Value(QStringLiteral("Writer %1").arg(i, 3, 10, QLatin1Char('0'))),
                             QStringLiteral("author"));
        items.push_back(book);
    }
    platform::PrintInfo info;
    info.paperSize = {612, 792};
    std::optional<bool> printed;
    printCatalogue(items, platform::SortDescriptor(QStringLiteral("title")), vocabulary, info, true, nullptr,
                   [&](bool p) { printed = p; });
    // Both overrides are undone before the assertion below, which leaves the function when it
    // fails and would skip any later restoring.
    platform::setAccountFullNameOverride(std::nullopt);
    platform::Presenter::setCurrent(previous);
    ASSERT_EQ(printed, std::optional<bool>(true));

    const QString pdf = presenter.path;
    EXPECT_TRUE(
        popplerOutput(QStringLiteral("pdfinfo"), {pdf})
            .contains(QRegularExpression(QStringLiteral("^Pages:\\s+3$"), QRegularExpression::MultilineOption)));

    // Letter less 36-pt margins: 4 columns of 32, so 128 items a page.
    const char *subsets[] = {"A - K", "K - V", "V - Y"};
    // The labels follow from 12 titles a letter and 128 a page. Page 1 ends with item 127, and 127
    // / 12 = 10 is K; page 2 ends with 255, which is V; page 3 ends with 299, which is Y.
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const QString n = QString::number(page);
        // The same number as first and last page limits the output to one page. Raw mode keeps the
        // order of the content stream instead of rebuilding the layout, so columns come out one
        // after another as drawn.
        const QString text = popplerOutput(
            QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("Ada Lovelace's Library"))) << text.left(300).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("300 Items, Sorted by Title")));
        EXPECT_TRUE(text.contains(QString::fromLatin1(subsets[page - 1]))) << text.left(300).toStdString();
        // This page's titles in the catalogue's order (first sightings); none of another page's.
        qsizetype at = -1;
        for (int i = 0; i < 300; ++i) {
            const qsizetype found = text.indexOf(titles[i]);
            if (i / 128 + 1 != page) {
                EXPECT_EQ(found, -1) << titles[i].toStdString();
                continue;
            }
            // A title that was not found gives −1, which is never greater than the last position,
            // so this one check catches both missing and misplaced titles.
            ASSERT_GT(found, at) << titles[i].toStdString() << " missing or out of order";
            at = found;
            EXPECT_TRUE(text.contains(QStringLiteral("Writer %1").arg(i, 3, 10, QLatin1Char('0'))));
        }
    }
}

// Items that look the same draw one picture: the PDF holds each distinct cover once, however
// many items share it and on however many pages and header mosaics it appears.
TEST(PrintedCatalogue, EachDistinctCoverIsEmbeddedOnce)
{
    LIMedia::initializeAllKinds();
    LIMedia::coverImageInitialize();
    Vocabulary vocabulary;
    QImage red(60, 90, QImage::Format_RGB32), blue(60, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const auto withCovers = [&](int n) {
        auto items = books(n);
        for (int i = 0; i < n; ++i) {
            auto &loaded = items[std::size_t(i)]->loadedCovers();
            for (int scale = 0; scale < 3; ++scale) {
                // The same bytes, each item with its own copy and serial, as read from its own file.
                const QByteArray bytes = LICoverImage::composeFancyCover(0, scale, i % 2 ? red : blue);
                // Building the array from pointer and size forces a deep copy. Equal covers then
                // share neither storage nor serial, and can be recognised as the same only by
                // their content.
                loaded.data[std::size_t(scale)] = QByteArray(bytes.constData(), bytes.size());
                loaded.serial[std::size_t(scale)] = LICoverImage::nextSerial();
            }
        }
        return items;
    };
    // Prints n items and returns the number of image objects in the PDF, handing back through the
    // pointer how many distinct pictures the view made.
    const auto imagesInPdf = [&](int n, std::size_t *pictures) {
        LIPrintingView view(vocabulary);
        view.setPageSize({540, 720});
        view.setItems(withCovers(n));
        vltest::PdfCapture pdf;
        platform::PrintOperation operation(view);
        EXPECT_TRUE(operation.runOperation(pdf.writer()));
        *pictures = view.coverPictureCount();
        return pdf.bytes().count("/Subtype /Image");
    };
    std::size_t few = 0, many = 0;
    const qsizetype fewImages = imagesInPdf(20, &few);
    const qsizetype manyImages = imagesInPdf(400, &many);  // four pages
    EXPECT_EQ(few, 4u) << "two covers, as thumbnails and in the mosaic";
    EXPECT_EQ(many, 4u);
    // Without this, the comparison below would also hold for two files that contain no images.
    EXPECT_GT(fewImages, 0);
    EXPECT_EQ(manyImages, fewImages);
}

}  // namespace
