/*
 * Carries library items out through drags and takes in items, files, contact cards and shop pages
 * dropped on the document. Outgoing items are written to a pasteboard as identifiers and shop
 * links, with a fanned cover picture made separately. Incoming events reach two filters, one on
 * the window and one on a source list's viewport, which wrap the mime data in a Pasteboard, ask a
 * validating function while the drag moves, and call the accepting one on release. Window drops
 * refuse anything that carries library items, which leaves those to the lists.
 */
#include "shell/LIDragAndDrop.h"

#include "shell/LibraryDocument.h"

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LIShopBuildSettings.h"
#include "model/LICategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIUserCategory.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Log.h"
#include "platform/services/AddressBook.h"
#include "platform/text/Rtf.h"
#include "platform/text/StyledText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QWidget>

using platform::Pasteboard;
using platform::Uuid;
using platform::Value;

namespace LIDragAndDrop {

namespace {

QString titleOf(const LIMedia &item)
{
    return item.valueForKey(QStringLiteral("title")).toString();
}

QString asinOf(const LIMedia &item)
{
    return item.valueForKey(QStringLiteral("asin")).toString();
}

}  // namespace

// --- Writing ------------------------------------------------------------------------------------

bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items, Pasteboard &pasteboard)
{
    if (items.empty())
        return false;
    pasteboard.declareTypes(
        {platform::MediaIdentifierPasteboardType, platform::StringPasteboardType, platform::RTFPasteboardType});
    std::vector<Uuid> identifiers;
    identifiers.reserve(items.size());
    QString plain;
    QString richText;
    QList<platform::TextRun> runs;
    for (const auto &item : items) {
        if (!item)
            continue;
        // The identifier is recorded before the link checks below, so an item without a shop
        // number, a server or a title is still dragged; it is only left out of the text.
        identifiers.push_back(item->identifier());
        const QString asin = asinOf(*item);
        if (asin.isEmpty())
            continue;
        const LIAmazonMediaServerClass *server = LIMediaDownloadingAndLookups::preferredMediaServerClass(*item);
        const QUrl url = server ? server->urlToViewItemOnAmazonWithASIN(asin) : QUrl();
        const QString title = titleOf(*item);
        if (!url.isValid() || url.isEmpty() || title.isEmpty())
            continue;
        if (!plain.isEmpty()) {
            plain += QStringLiteral(", ");
            richText += QStringLiteral(", ");
        }
        plain += url.toString();
        platform::TextAttributes link;
        link.link = url.toString();
        // The run is recorded after the separator and before the title goes in, so that it starts
        // where the title will. For titles of 4 and 6 characters the runs are (0, 4) and (6, 6),
        // the comma and space between them carrying no link.
        runs.append(platform::TextRun{int(richText.size()), int(title.size()), link});
        richText += title;
    }
    pasteboard.setMediaIdentifiers(identifiers);
    pasteboard.setString(plain, platform::StringPasteboardType);
    pasteboard.setData(platform::writeRtf(platform::StyledText::fromRuns(richText, runs)), platform::RTFPasteboardType);
    return true;
}

std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects(LibraryDocument &document)
{
    std::vector<std::shared_ptr<LIMedia>> out;
    for (const auto &item : document.selectedItems())
        if (item->isDraggable())
            out.push_back(item);
    return out;
}

// --- The drag picture ---------------------------------------------------------------------------

QString badgeImageNameForCount(std::size_t count)
{
    // The name follows the number of digits, not the value: 99 still takes the first badge, 100
    // the next one, and 10000 or more all share the last.
    const qsizetype digits = QString::number(count).size();
    if (digits <= 2)
        return QStringLiteral("dragBadge1-2");
    if (digits == 3)
        return QStringLiteral("dragBadge3");
    if (digits == 4)
        return QStringLiteral("dragBadge4");
    return QStringLiteral("dragBadge5");
}

namespace {

// The badges are drawn here: a red pill with a white rim, wider for longer counts.
QImage badgeImage(const QString &name)
{
    // A picture that Images knows wins over a drawn one. Drawn badges are kept by name for the
    // life of the program in a table without a lock, so this must be called from one thread.
    if (platform::Images::exists(name))
        return platform::Images::named(name);
    static QHash<QString, QImage> drawn;
    if (const auto it = drawn.constFind(name); it != drawn.cend())
        return *it;
    const int width = name == QLatin1String("dragBadge1-2") ? 24
        : name == QLatin1String("dragBadge3")               ? 30
        : name == QLatin1String("dragBadge4")               ? 36
                                                            : 44;
    QImage image(width, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the whole rim inside
    // the image. The radius is half the pill's height of 22, which rounds the ends fully.
    const QRectF pill(1, 1, width - 2, 22);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(214, 36, 36));
    p.drawRoundedRect(pill, 11, 11);
    p.end();
    drawn.insert(name, image);
    return image;
}

}  // namespace

// Measures the covers first, because the picture must be large enough for the whole fan before a
// painter can open on it, then draws them from back to front, the last one on top, and adds the
// badge. No items give a null pixmap.
QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    if (items.empty())
        return {};
    const std::size_t drawnCount = std::min<std::size_t>(items.size(), 12);
    int largestWidth = 0;
    int largestHeight = 0;
    std::vector<QSizeF> sizes;
    for (std::size_t i = 0; i < drawnCount; ++i) {
        const QSizeF size = items[i] ? items[i]->fancyCoverSizeAtScale(0) : QSizeF();
        sizes.push_back(size);
        largestWidth = std::max(largestWidth, int(std::ceil(size.width())));
        largestHeight = std::max(largestHeight, int(std::ceil(size.height())));
    }
    // Integer division keeps the fan under 50 pixels however many covers there are: 2 covers step
    // by 25 and spread 25, 5 step by 10 and spread 40, 12 step by 4 and spread 44. The empty case
    // has already returned, so the divisor is at least 1.
    const int step = int(50 / drawnCount);
    const int fan = step * int(drawnCount - 1);
    // The 10 is a margin of 5 on each side. Two covers of 60 by 80 give a picture of 95 by 115.
    const int width = fan + largestWidth + 10;
    const int height = largestHeight + fan + 10;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    platform::Shadow shadow;
    shadow.blurRadius = 3;
    shadow.offset = QPointF(0, -2);
    shadow.color = Qt::black;
    // y-up placement as the covers fan: the first at (5, 5) from the bottom left; each next one's
    // top and right edges one step above and right of the previous one's. The picture's own
    // pixels run top-down, so the rectangles are turned into it and the covers drawn flipped.
    double right = 0, top = 0;
    for (std::size_t i = 0; i < drawnCount; ++i) {
        const QSizeF size = sizes[i];
        double x, y;
        if (i == 0) {
            x = 5;
            y = 5;
        } else {
            x = right + step - size.width();
            y = top + step - size.height();
        }
        right = x + size.width();
        top = y + size.height();
        // With two covers of 60 by 80 the first starts at (5, 5) and ends at right 65, top 85; the
        // second gets x = 65 + 25 - 60 = 30 and y = 85 + 25 - 80 = 30. Turned over, their tops lie
        // 30 and 5 pixels below the upper edge.
        const QRectF rect(x, height - y - size.height(), size.width(), size.height());
        bool exact = false;
        if (items[i])
            items[i]->drawFancyCoverImageAtScale(&painter, 0, &shadow, rect, true, &exact);
    }
    if (drawnCount > 1) {
        // The number is that of all dragged items, not of the covers drawn: 50 items show 12
        // covers and a badge reading 50.
        const QString count = QString::number(items.size());
        const QImage badge = badgeImage(badgeImageNameForCount(items.size()));
        const int bx = int(width - 1.1 * badge.width());
        const int by = int(0.2 * badge.height());
        // by is measured from the bottom in the y-up picture.
        const QRectF badgeRect(bx, height - by - badge.height(), badge.width(), badge.height());
        painter.drawImage(badgeRect, badge);
        QFont font = QApplication::font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const double textHeight = QFontMetricsF(font).height();
        const QRectF textRect(bx, badgeRect.top() + (badge.height() - textHeight) / 2.0, badge.width(), textHeight);
        painter.drawText(textRect, Qt::AlignCenter, count);
    }
    painter.end();
    return QPixmap::fromImage(image);
}

// --- Source lists ---------------------------------------------------------------------------------

namespace {

// Rows count in the list's arranged order. Outside it the answer is null, which a
// dynamic_pointer_cast passes on, so callers check range and kind in one test.
std::shared_ptr<LICategory> categoryAtRow(LibraryDocument &document, int row)
{
    const auto &arranged = document.categoriesArrayController()->arrangedObjects();
    if (row < 0 || std::size_t(row) >= arranged.size())
        return nullptr;
    return arranged[std::size_t(row)].objectAs<LICategory>();
}

}  // namespace

std::optional<int> validateDrop(LibraryDocument &document, SourceList list, int proposedRow)
{
    if (list == SourceList::Other)
        return std::nullopt;
    const std::size_t rows = list == SourceList::Categories
        ? document.categoriesArrayController()->arrangedObjects().size()
        : document.usersArrayController()->arrangedObjects().size();
    if (rows == 0)
        return std::nullopt;
    // Clamps the row instead of refusing it: with 4 rows, -1 becomes 0 and 4 or more becomes 3, so
    // a drop in the blank space below counts for the last row. The empty list was turned away
    // above, as it has no last row.
    int row = std::max(0, proposedRow);
    if (std::size_t(row) >= rows)
        row = int(rows) - 1;
    if (list == SourceList::Categories && !std::dynamic_pointer_cast<LIUserCategory>(categoryAtRow(document, row)))
        return std::nullopt;
    return row;
}

bool acceptDrop(LibraryDocument &document, SourceList list, int row, const Pasteboard &pasteboard, bool optionHeld)
{
    LILibrary *library = document.library();
    if (!library)
        return false;
    const std::vector<Uuid> identifiers = pasteboard.mediaIdentifiers();
    if (list == SourceList::Borrowers) {
        const auto borrowers = library->borrowers();
        if (row < 0 || std::size_t(row) >= borrowers.size())
            return false;
        const auto &users = document.usersArrayController();
        // The borrower selection is copied and emptied before any loan is made. It comes back when
        // Option is held or nothing was lent; otherwise the borrower and the newly lent items
        // become the selection.
        const platform::ValueArray remembered = users->selectedObjects();
        users->setSelectedObjects({});
        const std::shared_ptr<LIBorrowingUser> borrower = borrowers[std::size_t(row)];
        platform::ValueArray lent;
        for (const Uuid &uuid : identifiers)
            if (auto item = library->mediaWithIdentifier(uuid))
                if (LILoan::createLoanForMedia(*item, borrower))
                    lent.push_back(Value(item));
        if (optionHeld || lent.empty()) {
            users->setSelectedObjects(remembered);
        } else {
            users->setSelectedObjects({Value(borrower)});
            document.itemsSearchingArrayController()->setSelectedObjects(lent);
        }
        return true;
    }
    if (list == SourceList::Categories) {
        auto shelf = std::dynamic_pointer_cast<LIUserCategory>(categoryAtRow(document, row));
        if (!shelf)
            return false;
        for (const Uuid &uuid : identifiers) {
            // Read again for each identifier, so what was just added counts as held: dropping A,
            // B, B on a shelf that holds A leaves A, B, given that the library knows B. Inserting
            // at the current size appends.
            const auto &held = shelf->itemUUIDs();
            if (std::find(held.begin(), held.end(), uuid) != held.end())
                continue;
            if (!library->mediaWithIdentifier(uuid))
                continue;  // names no item of this library
            shelf->insertObjectInItemUUIDsAtIndex(uuid, held.size());
        }
        return true;
    }
    return false;
}

bool performFoundItemDrop(LibraryDocument &document, const std::shared_ptr<LIMedia> &item)
{
    if (!item)
        return false;
    const std::shared_ptr<LIMedia> copy =
        LIMediaDownloadingAndLookups::duplicateInLibraryAndDownloadNewDetailsUsingASIN(*item);
    if (!copy)
        return false;
    for (const auto &category : document.selectedCategories())
        if (auto shelf = std::dynamic_pointer_cast<LIUserCategory>(category))
            shelf->insertObjectInItemUUIDsAtIndex(copy->identifier(), shelf->itemUUIDs().size());
    return true;
}

std::vector<int> separatorsInCategories(LibraryDocument &document)
{
    std::vector<int> out;
    const auto &arranged = document.categoriesArrayController()->arrangedObjects();
    for (std::size_t row = 0; row < arranged.size(); ++row) {
        const auto category = arranged[row].objectAs<LICategory>();
        const bool shelf = std::dynamic_pointer_cast<LIUserCategory>(category) != nullptr;
        const bool incoming = std::dynamic_pointer_cast<LIIncomingCategory>(category) != nullptr;
        // A separator goes after the row above the incoming category and after the row above the
        // first shelf, where the loop ends. For two kinds, the incoming category and three shelves
        // the result is 1, 2; at row 0 there is no row above to mark.
        if ((shelf || incoming) && row > 0)
            out.push_back(int(row) - 1);
        if (shelf)
            break;
    }
    return out;
}

bool shouldEditCategoryRow(LibraryDocument &document, int row)
{
    return std::dynamic_pointer_cast<LIUserCategory>(categoryAtRow(document, row)) != nullptr;
}

// --- The library window -------------------------------------------------------------------------

namespace {

// Judges by the last suffix alone, in any letter case, without opening the file: cover.old.JPG is
// a picture, a file without a suffix is not.
bool isPictureFile(const QString &path)
{
    static const QSet<QString> pictureSuffixes = [] {
        QSet<QString> s;
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            s.insert(QString::fromLatin1(f).toLower());
        for (const char *extra : {"jpg", "jpeg", "tif", "tiff", "heic", "webp", "psd", "raw"})
            s.insert(QString::fromLatin1(extra));
        return s;
    }();
    const QString suffix = QFileInfo(path).suffix().toLower();
    return !suffix.isEmpty() && pictureSuffixes.contains(suffix);
}

// The UIDs of dropped contact cards that name someone in the address book.
QStringList droppedPeople(const Pasteboard &pasteboard)
{
    QStringList out;
    const QByteArray cards = pasteboard.dataForType(platform::VCardPasteboardType);
    if (cards.isEmpty())
        return out;
    for (const platform::Person &p : platform::readVCards(cards).people)
        if (platform::AddressBook::shared().personWithUniqueID(p.uniqueID))
            out << p.uniqueID;
    return out;
}

}  // namespace

bool libraryWindowAcceptsDrag(const Pasteboard &pasteboard)
{
    if (pasteboard.hasType(platform::MediaIdentifierPasteboardType) ||
        pasteboard.hasType(platform::MediaPointerPasteboardType))
        return false;
    const QStringList files = pasteboard.filenames();
    // One picture among the files turns the whole drag away. Addresses and contact cards are taken
    // on their type alone; who or what they name is looked at on the drop, so a drag welcomed here
    // can still be refused there.
    if (!files.isEmpty())
        return std::none_of(files.begin(), files.end(), isPictureFile);
    return !pasteboard.urls().isEmpty() || pasteboard.hasType(platform::VCardPasteboardType);
}

std::optional<ShopPage> shopPageForURL(const QUrl &url)
{
    const QString host = url.host().toLower();
    const QString mark = QString::fromUtf8(kLIShopHostMark).toLower();
    // An empty mark is contained in every host name, so it has to be ruled out before contains is
    // asked.
    if (host.isEmpty() || mark.isEmpty() || !host.contains(mark))
        return std::nullopt;
    ShopPage page;
    page.countryCode = LIAmazonMediaServerClass::countryCodeFromHostname(host);
    // The path first, then the query with its escapes removed, read as ISO Latin-1.
    const QString query =
        QString::fromLatin1(QByteArray::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1()));
    // The query's escapes are gone by now, so a %2F in it splits like a plain slash. The first
    // piece that reads as an item number wins, the path ahead of the query; an empty answer means
    // the piece is none.
    for (const QString &text : {url.path(QUrl::FullyDecoded), query}) {
        for (const QString &piece : text.split(QLatin1Char('/'))) {
            const QString number = LIMedia::amazonStringForUnknownNumericIdentifierString(piece);
            if (!number.isEmpty()) {
                page.itemNumber = number;
                return page;
            }
        }
    }
    return std::nullopt;
}

bool libraryWindowPerformDrop(LibraryDocument &document, const Pasteboard &pasteboard)
{
    if (pasteboard.hasType(platform::MediaIdentifierPasteboardType) ||
        pasteboard.hasType(platform::MediaPointerPasteboardType))
        return false;
    // Cards come first, and a drag that has them ends here: when no new borrower is left the drop
    // is refused, not tried as files or addresses.
    if (pasteboard.hasType(platform::VCardPasteboardType)) {
        QStringList people = droppedPeople(pasteboard);
        // People already lending are not added twice.
        if (LILibrary *library = document.library())
            for (const auto &borrower : library->borrowers())
                people.removeAll(borrower->uniqueID());
        if (people.isEmpty())
            return false;
        document.addBorrowersWithAddressBookUniqueIDs(people);
        return true;
    }
    const QStringList files = pasteboard.filenames();
    if (!files.isEmpty()) {
        if (std::any_of(files.begin(), files.end(), isPictureFile))
            return false;
        document.addItemsFromFilesAtPaths(files);
        return true;
    }
    const QList<QUrl> urls = pasteboard.urls();
    if (!urls.isEmpty()) {
        const std::optional<ShopPage> page = shopPageForURL(urls.front());
        if (!page)
            return false;
        document.scannerSawString(page->itemNumber, page->countryCode);
        return true;
    }
    return false;
}

namespace {

// Sits on the library window as its child, so it goes when the window does. Enter, move and drop
// events are answered here and do not go on to the window's own handlers; leave events and
// everything else pass through.
class LibraryWindowDropFilter : public QObject {
public:
    LibraryWindowDropFilter(QWidget *window, LibraryDocument &document) : QObject(window), m_document(&document) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (libraryWindowAcceptsDrag(Pasteboard(drag->mimeData()))) {
                // Naming the copy action overrides what the source proposed, so that it does not
                // take the drop for a move.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (m_document && libraryWindowPerformDrop(*m_document, Pasteboard(drop->mimeData()))) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // Not owned and never cleared: the document must outlive the window, or at least its last drag
    // event.
    LibraryDocument *m_document;
};

// Drops of items onto the rows of a source list, by the document's rules; the row under the
// pointer is the proposed one (past the last row when there is none).
class SourceListDropFilter : public QObject {
public:
    SourceListDropFilter(QAbstractItemView *table, LibraryDocument &document, SourceList list)
        : QObject(table), m_table(table), m_document(&document), m_list(list)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        auto *drop = static_cast<QDropEvent *>(event);
        const Pasteboard pasteboard(drop->mimeData());
        std::optional<int> row;
        if (pasteboard.hasType(platform::MediaIdentifierPasteboardType)) {
            // Positions are in the viewport's coordinates, which indexAt expects, because the
            // filter sits on the viewport.
            const QModelIndex index = m_table->indexAt(drop->position().toPoint());
            const int proposed = index.isValid() ? index.row() : (m_table->model() ? m_table->model()->rowCount() : 0);
            row = validateDrop(*m_document, m_list, proposed);
        }
        if (!row) {
            // Entering over a row that takes nothing (a kind, Recent Imports) still takes the
            // drag in: refused here, Qt would send none of the moves that reach a shelf below.
            if (type == QEvent::DragEnter && pasteboard.hasType(platform::MediaIdentifierPasteboardType)) {
                drop->setDropAction(Qt::LinkAction);
                drop->accept();
                return true;
            }
            // An ignored enter event is offered to the parent widgets next, which is how files
            // held over the list can still reach the window's filter.
            drop->ignore();
            return true;
        }
        if (type != QEvent::Drop) {
            drop->setDropAction(Qt::LinkAction);
            drop->accept();
            return true;
        }
        const bool option = drop->modifiers().testFlag(Qt::AltModifier);
        if (acceptDrop(*m_document, m_list, *row, pasteboard, option)) {
            drop->setDropAction(Qt::LinkAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }

private:
    QAbstractItemView *m_table;
    LibraryDocument *m_document;
    SourceList m_list;
};

}  // namespace

void installSourceListDrops(QAbstractItemView *table, LibraryDocument &document, SourceList list)
{
    if (!table)
        return;
    table->setAcceptDrops(true);
    // An item view receives its drags through its viewport, so the viewport needs both the setting
    // and the filter.
    table->viewport()->setAcceptDrops(true);
    table->viewport()->installEventFilter(new SourceListDropFilter(table, document, list));
}

void installLibraryWindowDrops(QWidget *window, LibraryDocument &document)
{
    if (!window)
        return;
    // Each call adds one more filter, and Qt asks the newest first. As that one consumes the drop,
    // a second call would not drop twice but would send everything to the newer document.
    window->setAcceptDrops(true);
    window->installEventFilter(new LibraryWindowDropFilter(window, document));
}

}  // namespace LIDragAndDrop
