// The item list and the printed catalogue on generated libraries of mixed formats.
//
// - Item-list repaint: a one-page scroll at the end of the list, then one viewport paint, in an
//   offscreen window of 800 × 600 with four columns; 1,000 against 100,000 rows in the same run.
//   The repaint must not grow with the row count: the 100,000 figure within 1.2 × the 1,000 one.
// - Printing: the whole catalogue printed to a PDF file on Letter paper less 36-pt margins, every
//   item with its cover; 1,000 and 10,000 items, reported with the file's size, page count and
//   the number of pictures it holds; 1,000 items without covers (placeholders) beside them.

#include "bench/BenchMain.h"
#include "model/LIBook.h"
#include "model/LIMedia-CoverImage_p.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/appkit/Printing.h"
#include "views/LIPrintingView.h"
#include "views/ShelfInterfaces.h"
#include "views/Tables.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

class Vocabulary : public SortVocabulary {
public:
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

// Items of six formats, titles spread over the alphabet, every cover loaded (one composed cover
// per format and scale, shared by the items of that format).
std::vector<std::shared_ptr<LIMedia>> library(int count, bool withCovers = true)
{
    struct Kind {
        int which;
        const char *format;
    };
    const Kind kinds[] = {{0, "Hardcover"}, {0, "Mass Market Paperback"}, {1, "DVD"}, {1, "VHS"}, {2, "Audio CD"},
                          {2, "Cassette"}};
    std::map<std::pair<int, int>, QByteArray> covers;
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const Kind &k = kinds[(i * 7 + i / 5) % 6];
        std::shared_ptr<LIMedia> m;
        if (k.which == 0)
            m = std::make_shared<LIBook>();
        else if (k.which == 1)
            m = std::make_shared<LIMovie>();
        else
            m = std::make_shared<LIMusic>();
        m->setValueForKey(platform::Value(QString::fromLatin1(k.format)), QStringLiteral("format"));
        m->setValueForKey(platform::Value(QStringLiteral("%1 Item %2").arg(QChar(u'A' + (i * 11) % 26)).arg(i)),
                          QStringLiteral("title"));
        m->setValueForKey(platform::Value(QStringLiteral("Creator %1").arg(i % 97)),
                          QString::fromLatin1(k.which == 1       ? "director"
                                                  : k.which == 2 ? "artist"
                                                                 : "author"));
        m->setState(0);
        items.push_back(m);
        if (!withCovers)
            continue;
        const int physical = m->standardizedPhysicalFormat();
        for (int s = 0; s < 3; ++s) {
            QByteArray &bytes = covers[{physical, s}];
            if (bytes.isEmpty())
                bytes = LICoverImage::composeFancyCover(physical, s, bench::plainPicture(physical));
            m->loadedCovers().data[size_t(s)] = bytes;
            m->loadedCovers().serial[size_t(s)] = LICoverImage::nextSerial();
        }
        // Covers of their own, not the placeholder drawn over with each title.
        m->setImageDoesNotExist(false);
    }
    return items;
}

struct ItemList {
    std::vector<std::shared_ptr<LIMedia>> items;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::unique_ptr<platform::ArrayControllerTableModel> model;
    std::unique_ptr<LITableView> list;

    explicit ItemList(int count) : items(library(count))
    {
        platform::ValueArray content;
        content.reserve(items.size());
        for (const auto &m : items)
            content.push_back(platform::Value(std::static_pointer_cast<platform::Object>(m)));
        controller->setContent(platform::Value(content));
        model = std::make_unique<platform::ArrayControllerTableModel>(
            controller,
            std::vector<platform::TableColumn>{{QStringLiteral("title"), QStringLiteral("Title"), {}},
                                               {QStringLiteral("author"), QStringLiteral("Author"), {}},
                                               {QStringLiteral("director"), QStringLiteral("Director"), {}},
                                               {QStringLiteral("format"), QStringLiteral("Format"), {}}});
        list = std::make_unique<LITableView>();
        list->setModel(model.get());
        for (int c = 0; c < 4; ++c)
            list->setColumnWidth(c, 190);
        list->resize(800, 600);
        list->show();
        controller->setSelectionIndexes(platform::IndexSet({5, 6}));
    }
};

// Kept across repetitions; emptied before the application goes.
std::map<int, std::unique_ptr<ItemList>> lists;

ItemList &itemList(int count)
{
    auto &l = lists[count];
    if (!l)
        l = std::make_unique<ItemList>(count);
    return *l;
}

// Each iteration moves one page between the last page and the one above it and paints the
// viewport, as a Page Up or Page Down at the end of the list does.
void BM_ItemListRepaintAfterPageScroll(benchmark::State &state)
{
    ItemList &l = itemList(int(state.range(0)));
    QScrollBar *bar = l.list->verticalScrollBar();
    const int end = bar->maximum();
    const int page = bar->pageStep();
    QWidget *viewport = l.list->viewport();
    QImage img(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    bar->setValue(end);
    viewport->render(&img);
    bool up = true;
    for (auto _ : state) {
        bar->setValue(up ? end - page : end);
        up = !up;
        viewport->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["rows"] = double(l.model->rowCount());
}

void BM_PrintCatalogueToPdf(benchmark::State &state)
{
    // Second argument 0: no item has a cover, each shows the placeholder with its own title.
    const auto items = library(int(state.range(0)), state.range(1) != 0);
    Vocabulary vocabulary;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.pdf"));
    int pages = 0;
    for (auto _ : state) {
        LIPrintingView view(vocabulary);
        view.setPageSize({612 - 72, 792 - 72});
        view.setSortDescriptor(platform::SortDescriptor(QStringLiteral("title")));
        view.setItems(items);
        QPdfWriter writer(path);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(36, 36, 36, 36), QPageLayout::Point);
        platform::PrintOperation operation(view);
        if (!operation.runOperation(writer))
            state.SkipWithError("printing failed");
        pages = int(view.pages().size());
    }
    state.counters["pages"] = pages;
    state.counters["file_kB"] = double(QFileInfo(path).size()) / 1024.0;
    // Pictures the file holds: each distinct cover once, however many items and pages show it.
    QFile pdf(path);
    state.counters["images"] = pdf.open(QIODevice::ReadOnly) ? double(pdf.readAll().count("/Subtype /Image")) : -1;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ItemListRepaintAfterPageScroll)
    ->Arg(1000)
    ->Arg(100000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintCatalogueToPdf)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return bench::runInFreshHome(argc, argv, true, [] {
        // The lists go while the application still exists.
        lists.clear();
    });
}
