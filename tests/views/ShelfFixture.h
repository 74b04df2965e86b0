/*
 * Supplies the doubles and the fixture with which shelf tests drive a CoverView without real
 * menus, drags or sound. A test calls make() for its items and then show(), which moves them into
 * the library, hands the library's items to the controller and builds the window around the view.
 * Afterwards it sends events or calls render(), and reads what the document, view and beep counter
 * recorded. The view uses the fixture's document and vocabulary by pointer, so the window is
 * deleted in TearDown while they still exist.
 */
#pragma once

// A shelf view in a window of its own over a real library: an array controller over the
// library's items, a recording document and vocabulary, and a view that records what it marks
// for redrawing, the menus it would open and the drags it would start.

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMedia-CoverImage_p.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Sound.h"
#include "platform/foundation/UserDefaults.h"
#include "views/CoverView.h"

#include "support/HostilePictures.h"
#include "support/TestHooks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace shelftest {

// Stands in for the document behind the shelf: answers come from plain fields that a test sets,
// and requests are written to other fields that it reads.
class RecordingDocument : public ShelfDocument {
public:
    bool iPod = false, incoming = false;
    std::size_t count = 0;
    int opened = 0;
    std::vector<ShelfCommand> performed;
    std::vector<std::shared_ptr<LIMedia>> dropped;
    std::vector<std::shared_ptr<LIMedia>> draggable;
    int menusBuilt = 0;
    QStringList keysTaken;

    bool isShowingIPodCategory() const override { return iPod; }
    bool isShowingIncomingCategory() const override { return incoming; }
    // Needs count to match the controller's content, which show() arranges. While iPod is set, no
    // index can be selected.
    bool canSelectItemAtIndex(std::size_t index) const override { return !iPod && index < count; }
    void openSelectedMediaInSeparateWindows(QWidget *) override { ++opened; }
    QMenu *actionMenu() override
    {
        ++menusBuilt;
        auto *menu = new QMenu;
        menu->addAction(QStringLiteral("Get Info"));
        return menu;
    }
    // Claims plain letters and digits only. The empty check must come first, since keys such as
    // the arrows carry no text to index; Shift with a letter is refused because of the modifier.
    bool wantsKeyDown(const QKeyEvent &event) const override
    {
        return !event.text().isEmpty() && event.text()[0].isLetterOrNumber() && event.modifiers() == Qt::NoModifier;
    }
    void keyDown(QKeyEvent &event) override { keysTaken << event.text(); }
    void performAction(ShelfCommand command, QWidget *) override { performed.push_back(command); }
    // Enables Delete and refuses every other command, so a test can see both outcomes of
    // validation.
    bool validateAction(ShelfCommand command, QAction *, QWidget *) override { return command == ShelfCommand::Delete; }
    std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects() override { return draggable; }
    // Puts just the identifiers on the pasteboard; RecordingCoverView::startDrag reads them back
    // into draggedIds.
    bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items, platform::Pasteboard &pb) override
    {
        std::vector<platform::Uuid> ids;
        for (const auto &m : items)
            ids.push_back(m->identifier());
        pb.declareTypes({platform::MediaIdentifierPasteboardType});
        return pb.setMediaIdentifiers(ids);
    }
    // The fixed size of 40 × 60 gives tests a known picture against which to work out the hot
    // spot.
    QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &) override
    {
        QPixmap p(40, 60);
        p.fill(Qt::red);
        return p;
    }
    bool performDragOperation(const std::shared_ptr<LIMedia> &item, QDropEvent &) override
    {
        dropped.push_back(item);
        return true;
    }
};

// Returns the full text of a value, not just an initial, so shelf labels can be compared with the
// titles given to make().
class RecordingVocabulary : public SortVocabulary {
public:
    QString compositeString(const platform::Value &value, const QString &) const override { return value.toString(); }
    QString humanReadableNameOfSortDirection(const QString &, bool ascending) const override
    {
        return ascending ? QStringLiteral("A to Z") : QStringLiteral("Z to A");
    }
    // The visible text is the readable name while the key itself travels in the action's data. The
    // check marks reflect the selected keys passed in.
    QMenu *attributesPopUpMenu(const QStringList &selected,
                               const std::vector<std::shared_ptr<LIMedia>> &) const override
    {
        auto *menu = new QMenu;
        for (const char *key : {"title", "creator", "genre"}) {
            QAction *a = menu->addAction(LIMedia::humanReadableNameForKey(QString::fromLatin1(key)));
            a->setData(QString::fromLatin1(key));
            a->setCheckable(true);
            a->setChecked(selected.contains(QString::fromLatin1(key)));
        }
        return menu;
    }
};

// Replaces the steps that would block or leave the process, namely running a menu and starting a
// drag, with ones that note their arguments.
class RecordingCoverView : public CoverView {
public:
    using CoverView::CoverView;
    std::vector<QRectF> marks;
    QStringList menuEntries;
    QStringList dragTypes;
    std::vector<platform::Uuid> draggedIds;
    QPoint dragHotSpot;
    // Returned as the origin of any drop; null, the default, plays a drag that has no source
    // within the application.
    QObject *dropSource = nullptr;

    // Records the rectangle and still passes it on, so the view goes on repainting as usual.
    void markNeedsDisplay(const QRectF &rect) override
    {
        marks.push_back(rect);
        CoverView::markNeedsDisplay(rect);
    }

protected:
    const QObject *dragSourceOf(const QDropEvent &) const override { return dropSource; }
    void execMenu(QMenu *menu, const QPoint &) override
    {
        for (QAction *a : menu->actions())
            menuEntries << a->text();
    }
    // Takes over the data and must delete it, since no drag is created to own it. Types and
    // identifiers are copied out before that.
    void startDrag(QMimeData *data, const QPixmap &, const QPoint &hotSpot) override
    {
        const platform::Pasteboard pb(static_cast<const QMimeData *>(data));
        dragTypes = pb.types();
        draggedIds = pb.mediaIdentifiers();
        dragHotSpot = hotSpot;
        delete data;
    }
};

// Counts beeps in silence and reports each named sound as played.
class BeepCounter : public platform::SoundPlayer {
public:
    int beeps = 0;
    bool play(const QString &) override { return true; }
    void beep() override { ++beeps; }
};

// A plain cover of one colour.
inline QByteArray coverPicture(QColor colour)
{
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter p(&picture);
    // The top third is darker than the rest, so the picture is not the same when turned upside
    // down.
    p.fillRect(QRect(0, 0, 60, 30), colour.darker(160));
    p.end();
    return vltest::encodedPicture(picture, "png");
}

class ShelfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LIMedia::coverImageInitialize();
        // The stored cover height is set before show() creates the view, and again for every test,
        // so a height changed by one test does not carry over to the next.
        platform::UserDefaults::standard().setInteger(84, CoverView::CoverHeightKey);
        library = LILibrary::initFromPath(vltest::testHome() + QStringLiteral("/Library"), nullptr);
        controller = std::make_shared<platform::ArrayController>();
        previousPlayer = platform::SoundPlayer::setCurrent(&beeps);
    }
    // Puts the earlier sound player back first, because beeps is a member and dies with the
    // fixture. Deleting the window also deletes the view, its child; in a test that never called
    // show() the pointer is null and nothing happens. Clearing the decoded covers keeps pictures
    // of one test out of the next.
    void TearDown() override
    {
        platform::SoundPlayer::setCurrent(previousPlayer);
        delete window;
        LILibrary::flushSharedLibraryReference();
        platform::DecodedImageCache::covers().clear();
    }

    // Kinds by name: "book", "paperback", "dvd", "cassette", "unknown" (format 0 via a game box
    // the table does not know is not possible, so "unknown" is an item of no kind).
    std::shared_ptr<LIMedia> make(const QString &kind, const QString &title, bool withCover = true,
                                  QColor colour = Qt::blue)
    {
        std::shared_ptr<LIMedia> m;
        if (kind == QLatin1String("dvd")) {
            m = std::make_shared<LIMovie>();
            m->setValueForKey(platform::Value(QStringLiteral("DVD")), QStringLiteral("format"));
        } else if (kind == QLatin1String("cassette")) {
            m = std::make_shared<LIMusic>();
            m->setValueForKey(platform::Value(QStringLiteral("Cassette")), QStringLiteral("format"));
        } else if (kind == QLatin1String("unknown")) {
            m = std::make_shared<LIMedia>();
        } else {
            // Any name not matched above becomes a book, as a hardcover unless it is "paperback",
            // so a misspelt kind does not fail.
            m = std::make_shared<LIBook>();
            m->setValueForKey(platform::Value(kind == QLatin1String("paperback")
                                                  ? QStringLiteral("Mass Market Paperback")
                                                  : QStringLiteral("Hardcover")),
                              QStringLiteral("format"));
        }
        m->setValueForKey(platform::Value(title), QStringLiteral("title"));
        m->setState(0);
        // Item and cover wait here until show(); an empty array marks an item that gets no cover.
        pending.push_back({m, withCover ? coverPicture(colour) : QByteArray()});
        return m;
    }

    // Adds what make() made to the library, gives them their covers and shows the view.
    void show(int width = 600, int height = 400)
    {
        // Call make() for all items beforehand, and show() once per test: window and view are
        // overwritten here, and TearDown deletes just the one window it finds.
        std::vector<std::shared_ptr<LIMedia>> items;
        for (auto &[m, cover] : pending)
            items.push_back(m);
        library->addItemsFromArray(items);
        // Covers are given in a second pass, after the items have joined the library.
        for (auto &[m, cover] : pending)
            if (!cover.isEmpty())
                m->setPlainCoverImageData(platform::Value(cover));
        pending.clear();
        // The content is read back from the library, so its order is the library's and need not be
        // that of the make() calls.
        platform::ValueArray content;
        for (const auto &m : library->items())
            content.push_back(platform::Value(std::static_pointer_cast<platform::Object>(m)));
        document.count = content.size();
        window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RecordingCoverView(window);
        view->setDocument(&document);
        view->setSortVocabulary(&vocabulary);
        layout->addWidget(view);
        window->resize(width, height);
        window->show();
        controller->setContent(platform::Value(content));
        view->setController(controller);
        // Lays out once more now that the window has its size and the controller its content.
        view->relayout();
    }

    // The view painted into a picture of its viewport: all of it, or only r (the rest magenta).
    QImage render(const QRectF *only = nullptr)
    {
        // Magenta is laid down first, so that any pixel the view leaves unpainted stands out. The
        // translation maps the scrolled part of the view onto the image, and the optional
        // rectangle is in view coordinates, not those of the picture.
        const QSize size = view->viewport()->size();
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(255, 0, 255));
        QPainter p(&img);
        p.translate(0, -view->scrollY());
        view->paint(p, only ? *only : view->visibleRect());
        return img;
    }

    // Converts a point of the scrolled content to a viewport position for mouse events: scrolled
    // by 100, the point (50, 130) becomes (50, 30).
    QPoint toViewport(QPointF viewPoint) const { return (viewPoint - QPointF(0, view->scrollY())).toPoint(); }

    std::shared_ptr<LILibrary> library;
    std::shared_ptr<platform::ArrayController> controller;
    RecordingDocument document;
    RecordingVocabulary vocabulary;
    QWidget *window = nullptr;
    RecordingCoverView *view = nullptr;
    BeepCounter beeps;
    platform::SoundPlayer *previousPlayer = nullptr;
    std::vector<std::pair<std::shared_ptr<LIMedia>, QByteArray>> pending;
};

}  // namespace shelftest
