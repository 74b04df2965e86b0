/*
 * Builds pictures on demand: scenes() hands out a list of closures, and nothing is drawn until a
 * caller runs one's draw. The shelf scenes construct a Stage, which fills a library, feeds it
 * through an ArrayController to a CoverView with a stub document and vocabulary, and paints the
 * view into an image; most header and chrome scenes paint widgets directly. A Stage changes state
 * shared by the process, namely the standard user defaults and the shared library reference.
 * Widgets are created inside draw, so a QApplication must exist by then.
 */
#pragma once

// The scenes of the shelf and chrome reference pictures: a small shelf over a real library with
// flat covers and fixed identifiers, the iPod picture at two widths, and the three headers with a
// long title. The fixture tool writes them once; the tests draw them again and compare.

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/UserDefaults.h"
#include "views/CoverView.h"
#include "views/LICoversHeaderMetalView.h"
#include "views/MetalChrome.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

namespace shelfscenes {

// How a picture is compared: chrome without text within 2 per channel; shadows within 8 with at
// most 1 % beyond; text as an ink mask (darker than the threshold) with the rest as shadows.
enum class Compare { Flat, Shadows, Text };

// The file name is a bare pointer, so it must point to text that outlives the scene, as the
// literals in scenes() do.
struct Scene {
    const char *file;
    Compare compare;
    int inkBelow;  // grey level under which a pixel counts as ink (Text only)
    std::function<QImage()> draw;
};

// Records what the shelf asks of it; drags carry the identifiers and the in-process pointer of
// the first selected item.
class StageDocument : public ShelfDocument {
public:
    bool iPod = false, incoming = false;
    // Upper bound for selectable indexes; Stage sets it to the number of items in the library.
    std::size_t count = 0;
    int opened = 0;
    std::vector<std::shared_ptr<LIMedia>> dropped;
    std::shared_ptr<platform::ArrayController> controller;
    bool isShowingIPodCategory() const override { return iPod; }
    bool isShowingIncomingCategory() const override { return incoming; }
    bool canSelectItemAtIndex(std::size_t i) const override { return !iPod && i < count; }
    void openSelectedMediaInSeparateWindows(QWidget *) override { ++opened; }
    QMenu *actionMenu() override { return nullptr; }
    bool wantsKeyDown(const QKeyEvent &) const override { return false; }
    void keyDown(QKeyEvent &) override {}
    void performAction(ShelfCommand, QWidget *) override {}
    bool validateAction(ShelfCommand, QAction *, QWidget *) override { return true; }
    std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects() override
    {
        // Empty without a controller; selected objects that are not media are left out.
        std::vector<std::shared_ptr<LIMedia>> out;
        if (controller)
            for (const platform::Value &v : controller->selectedObjects())
                if (auto m = v.objectAs<LIMedia>())
                    out.push_back(m);
        return out;
    }
    bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items, platform::Pasteboard &pb) override
    {
        // Needs at least one item, because front() supplies the pointer. The types are declared
        // before the data for them is set.
        std::vector<platform::Uuid> ids;
        for (const auto &m : items)
            ids.push_back(m->identifier());
        pb.declareTypes({platform::MediaIdentifierPasteboardType, platform::MediaPointerPasteboardType});
        pb.setMediaIdentifiers(ids);
        return pb.setPointerObject(items.front());
    }
    QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &) override
    {
        QPixmap p(32, 48);
        p.fill(QColor(80, 120, 200));
        return p;
    }
    bool performDragOperation(const std::shared_ptr<LIMedia> &item, QDropEvent &) override
    {
        // Accepts whatever is dropped and keeps it in order of arrival, so a caller can look at it
        // afterwards.
        dropped.push_back(item);
        return true;
    }
};

class StageVocabulary : public SortVocabulary {
public:
    // The key is ignored: a value is cut to its first character, so "Atlas of Rivers" gives "A"
    // and an empty text stays empty.
    QString compositeString(const platform::Value &v, const QString &) const override { return v.toString().left(1); }
    QString humanReadableNameOfSortDirection(const QString &, bool ascending) const override
    {
        return ascending ? QStringLiteral("A to Z") : QStringLiteral("Z to A");
    }
    QMenu *attributesPopUpMenu(const QStringList &, const std::vector<std::shared_ptr<LIMedia>> &) const override
    {
        return nullptr;
    }
};

// Encodes a 60 by 90 picture of one colour to PNG bytes in memory; PNG is lossless, so the colour
// survives exactly.
inline QByteArray flatCover(QColor colour)
{
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(picture);
    return out;
}

// A shelf in a window of its own. The library lives in folder.
struct Stage {
    // Members are destroyed in reverse order: the window and its view go first, then the
    // vocabulary and document the view was given by address, and the library last.
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    StageDocument document;
    StageVocabulary vocabulary;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child widget, so it must not be deleted here.
    CoverView *view = nullptr;

    // Fills the library, then sets up the document, the window and view, and lastly the content
    // and selection. Each copy repeats the seven specs, so copies = 3 gives 21 items with distinct
    // identifiers.
    Stage(const QString &folder, int width, int height, bool active, bool incoming, bool iPod = false, int copies = 1)
    {
        LIMedia::initializeAllKinds();
        LIMedia::coverImageInitialize();
        // Set before the view is created. The destructor does not restore these values, so they
        // stay in force for code that runs later in the process.
        auto &defaults = platform::UserDefaults::standard();
        defaults.setInteger(96, CoverView::CoverHeightKey);
        defaults.setBool(true, CoverView::ShelfTalkersKey);
        // Flushed here and again in the destructor, so that one stage's library is not left as the
        // shared one for the next.
        LILibrary::flushSharedLibraryReference();
        library = LILibrary::initFromPath(folder, nullptr);
        struct Spec {
            const char *kind, *title;
            QColor colour;
        };
        // Titles run from A to G, so with one copy the sort by title keeps this order and indexes
        // used below can be read off the table.
        const Spec specs[] = {
            {"book", "Atlas of Rivers", QColor(230, 200, 120)},  {"dvd", "Blue Harbour", QColor(140, 180, 230)},
            {"cassette", "Canyon Songs", QColor(220, 150, 150)}, {"paperback", "Dunes", QColor(170, 220, 160)},
            {"book", "Evening Tide", QColor(240, 230, 200)},     {"dvd", "Foxglove", QColor(200, 170, 230)},
            {"book", "Garden Walls", QColor(180, 210, 210)}};
        std::vector<std::shared_ptr<LIMedia>> items;
        int n = 0;
        std::vector<Spec> all;
        for (int c = 0; c < copies; ++c)
            all.insert(all.end(), std::begin(specs), std::end(specs));
        for (const Spec &s : all) {
            std::shared_ptr<LIMedia> m;
            const QString kind = QString::fromLatin1(s.kind);
            // The kind selects both class and format: a dvd is a LIMovie, a cassette a LIMusic,
            // and the rest are LIBooks, of which only "paperback" gets the mass market format.
            if (kind == QLatin1String("dvd")) {
                m = std::make_shared<LIMovie>();
                m->setValueForKey(platform::Value(QStringLiteral("DVD")), QStringLiteral("format"));
            } else if (kind == QLatin1String("cassette")) {
                m = std::make_shared<LIMusic>();
                m->setValueForKey(platform::Value(QStringLiteral("Cassette")), QStringLiteral("format"));
            } else {
                m = std::make_shared<LIBook>();
                m->setValueForKey(platform::Value(kind == QLatin1String("paperback")
                                                      ? QStringLiteral("Mass Market Paperback")
                                                      : QStringLiteral("Hardcover")),
                                  QStringLiteral("format"));
            }
            // Counts from 1 and pads to 12 decimal digits, so the first item's identifier ends in
            // 000000000001 at each run.
            m->setIdentifier(platform::Uuid::fromString(
                QStringLiteral("5E1F0000-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0'))));
            m->setValueForKey(platform::Value(QString::fromLatin1(s.title)), QStringLiteral("title"));
            m->setState(0);
            items.push_back(m);
        }
        library->addItemsFromArray(items);
        // Starts again at 0 to walk items in step with all; entry i of one belongs to entry i of
        // the other. Covers are attached after the items have joined the library.
        n = 0;
        for (const Spec &s : all)
            items[size_t(n++)]->setPlainCoverImageData(platform::Value(flatCover(s.colour)));
        platform::ValueArray content;
        // Read back from the library rather than from the local list, so the shelf shows what the
        // library really holds.
        for (const auto &m : library->items())
            content.push_back(platform::Value(std::static_pointer_cast<platform::Object>(m)));
        document.count = content.size();
        document.controller = controller;
        document.incoming = incoming;
        document.iPod = iPod;
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CoverView(window.get());
        view->setDocument(&document);
        view->setSortVocabulary(&vocabulary);
        layout->addWidget(view);
        // Sized and shown before the content arrives, so the view has its width when the items are
        // laid out.
        window->resize(width, height);
        window->show();
        controller->setContent(platform::Value(content));
        controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), true)});
        view->setController(controller);
        // Indexes count in the sorted list, so this follows both the content and the sort. With
        // one copy it selects Blue Harbour and Evening Tide.
        controller->setSelectionIndexes(platform::IndexSet({1, 4}));
        if (active) {
            window->activateWindow();
            view->setFocus();
            // Activation arrives through the event loop. The wait is bounded to 100 rounds and
            // then goes on without an error, even if the window has not become active.
            for (int i = 0; i < 100 && !window->isActiveWindow(); ++i)
                QApplication::processEvents();
        }
        // Lays the shelf out once more with content, selection and focus in place, so that
        // render() can paint straight away.
        view->relayout();
    }
    // The body runs before the members are destroyed, so the shared reference is dropped while
    // this stage still holds the library.
    ~Stage() { LILibrary::flushSharedLibraryReference(); }

    QImage render()
    {
        QImage img(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        // A colour the shelf does not use, so that spots the view leaves unpainted stand out in
        // the picture.
        img.fill(Qt::magenta);
        QPainter p(&img);
        // Shifts shelf coordinates to the image: scrolled down by 50, shelf row 50 lands on image
        // row 0.
        p.translate(0, -view->scrollY());
        view->paint(p, view->visibleRect());
        return img;
    }
};

// Calls the given paint function directly, so the widget need not be shown; it must have been
// resized first, because the image takes its size.
inline QImage paintWidget(QWidget &w, const std::function<void(QPainter &)> &paint)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    QPainter p(&img);
    paint(p);
    return img;
}

inline const QString kLongTitle =
    QStringLiteral("Kitchen, Attic, Spare Room, Living Room Shelves, Garage Boxes, Summer House");

// folder: where a scene may put its library.
inline std::vector<Scene> scenes(const QString &folder)
{
    // Closures capture the folder by value, so the list may outlive the argument. Each scene with
    // a Stage has a subfolder of its own, /a to /f, so no scene opens the library of another.
    std::vector<Scene> out;
    out.push_back({"shelf-talkers-selection-inactive.png", Compare::Text, 110,
                   [folder] { return Stage(folder + QStringLiteral("/a"), 380, 330, false, false).render(); }});
    out.push_back({"shelf-talkers-selection-active.png", Compare::Text, 110,
                   [folder] { return Stage(folder + QStringLiteral("/b"), 380, 330, true, false).render(); }});
    out.push_back({"shelf-metal.png", Compare::Text, 110,
                   [folder] { return Stage(folder + QStringLiteral("/c"), 380, 330, false, true).render(); }});
    // The iPod scenes set the iPod flag, which also makes the document refuse selection, and count
    // pixels as ink below 200 instead of 110.
    out.push_back({"ipod-wide.png", Compare::Text, 200,
                   [folder] { return Stage(folder + QStringLiteral("/d"), 640, 300, false, false, true).render(); }});
    out.push_back({"ipod-narrow.png", Compare::Text, 200,
                   [folder] { return Stage(folder + QStringLiteral("/e"), 240, 300, false, false, true).render(); }});
    out.push_back({"header-bar-long-title.png", Compare::Text, 110, [] {
                       LIHeaderMetalView header;
                       header.resize(220, 22);
                       header.setTitle(kLongTitle);
                       return paintWidget(header, [&](QPainter &p) { header.paint(p, QRectF(header.rect())); });
                   }});
    out.push_back({"list-header.png", Compare::Text, 110, [] {
                       // No rows are needed, as only the header is drawn. The sections of 40, 120
                       // and 140 add up to the width of 300.
                       QStandardItemModel model(0, 3);
                       model.setHorizontalHeaderLabels(
                           {QString(), QStringLiteral("Title"), QStringLiteral("Creator of a rather long name")});
                       VQMetalTableHeaderView header;
                       header.setModel(&model);
                       header.resize(300, 18);
                       header.resizeSection(0, 40);
                       header.resizeSection(1, 120);
                       header.resizeSection(2, 140);
                       // Keys match the sections by position, so the descending sort on "title"
                       // belongs to the second one.
                       header.setColumnKeys({QString(), QStringLiteral("title"), QStringLiteral("creator")});
                       header.setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), false)});
                       header.show();
                       // This header is shown and grabbed rather than painted by hand; the
                       // conversion gives it the same pixel format as the other pictures.
                       return header.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                   }});
    out.push_back({"shelf-header-long-title.png", Compare::Text, 110, [folder] {
                       // Declared before the header, which is given addresses inside the stage,
                       // and therefore destroyed after it.
                       Stage stage(folder + QStringLiteral("/f"), 200, 200, false, false);
                       LICoversHeaderMetalView header;
                       header.resize(300, 22);
                       header.setSortVocabulary(&stage.vocabulary);
                       header.setDocument(&stage.document);
                       header.setControllers(nullptr, nullptr, stage.controller);
                       header.setTitle(kLongTitle);
                       return paintWidget(header, [&](QPainter &p) { header.paint(p, QRectF(header.rect())); });
                   }});
    // Chrome without text: the corner button, the slider at 200 and a grooved border.
    out.push_back({"flat-chrome.png", Compare::Flat, 0, [] {
                       QImage img(160, 70, QImage::Format_ARGB32_Premultiplied);
                       img.fill(QColor(200, 200, 200));
                       QPainter p(&img);
                       LIColumnSelectingCornerView corner(nullptr);
                       corner.resize(16, 22);
                       corner.paint(p);
                       LICoverSizeSlider slider;
                       slider.resize(120, 21);
                       slider.setShownValue(200);
                       p.translate(20, 0);
                       slider.paint(p);
                       // Takes back the shift of 20 and moves down 30, below the slider's 21 rows;
                       // the border then covers rows 30 to 65 of the 70.
                       p.translate(-20, 30);
                       VQBorderedMetalView border;
                       border.resize(150, 36);
                       border.paint(p);
                       return img;
                   }});
    return out;
}

}  // namespace shelfscenes
