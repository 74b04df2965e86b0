/*
 * Builds the rows of the item panes and carries out their menu, button and drop actions. Each
 * awakeFromNib calls its base class first, so the shared cover, title and creator rows precede a
 * subclass's own; setDetailsView has to come earlier still, because the rows and the edit-mode
 * observation depend on it. Values reach the rows through bindings on the current selection.
 * Actions usually commit an open edit, copy the selected items, ask LIDetailItemServices for an
 * address per item and hand it to the workspace. Menus are built on demand, after a cheaper check
 * whether the row has one.
 */
#include "details/LIDetailFieldsHoldingView.h"

#include "details/VQCalendarView.h"
#include "details/VQDetailButtons.h"
#include "details/VQDetailSelectionSource.h"
#include "details/VQDetailTextField.h"
#include "model/LIBook.h"
#include "model/LILibraryInterface.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/ImageDecoder.h"
#include "platform/appkit/ObjectController.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Workspace.h"
#include "views/LILoanFormatters.h"
#include "views/SmallControls.h"
#include "views/VQIntegerMinutesToHoursAndMinutesFormatter.h"

#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrlQuery>

#ifndef VL_FILM_DATABASE_HOST
#define VL_FILM_DATABASE_HOST "www.imdb.com"
#endif
#ifndef VL_FILM_DATABASE_SEARCH_TITLE
// The text is looked up as a string table key first, and only then does a name replace "%@". A
// build that overrides it has to keep "%@", or the menu entries no longer say whom they search
// for.
#define VL_FILM_DATABASE_SEARCH_TITLE "Find %@ on IMDb"
#endif

using platform::Value;

namespace {

QString tr(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The lookup uses the key with "%@" still in it, so one table entry serves every shop. "Buy on %@"
// with the name "Shop" becomes "Buy on Shop" where the table gives the key back unchanged.
QString withName(const char *key, const QString &name)
{
    QString s = tr(key);
    return s.replace(QLatin1String("%@"), name);
}

platform::Dictionary dictionaryOf(std::initializer_list<platform::Dictionary::Entry> entries)
{
    return platform::Dictionary(entries);
}

}  // namespace

// --- Cover ---------------------------------------------------------------------------------------

LIDetailCoverView::LIDetailCoverView(QWidget *parent) : VQObjectValueBindingControl(parent)
{
    setAcceptDrops(true);
}

// Shows the value and, for a change made here, passes it on to the base control. A value that
// holds no data, or data that does not decode, leaves a null image, which paints nothing.
void LIDetailCoverView::setObjectValue(const Value &value)
{
    QImage image;
    if (value.isData()) {
        const platform::DecodedImage decoded = platform::ImageDecoder::decode(value.data());
        image = decoded.image;
    }
    m_image = image;
    update();
    // A change that came from the observed model is only displayed; sending it back would write
    // the model's own value into it again. The null test keeps undecodable data from replacing a
    // stored picture.
    if (!processingChangeFromObserver() && !image.isNull())
        VQObjectValueBindingControl::setObjectValue(value);
}

// Checks the bytes in order of cost: emptiness and size first, then a trial decode. setObjectValue
// decodes them again for display, so the image kept here matches the bytes passed on.
bool LIDetailCoverView::takeDroppedData(const QByteArray &data)
{
    // The limit applies to the encoded bytes and is inclusive: data of exactly kMaxEncodedBytes
    // still goes to the decoder.
    if (data.isEmpty() || data.size() > platform::ImageLimits::kMaxEncodedBytes)
        return false;
    if (!platform::ImageDecoder::decode(data).ok())
        return false;
    setObjectValue(Value(data));
    return true;
}

void LIDetailCoverView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled down proportionally, aligned to the top right.
    QSizeF s = m_image.size();
    // Only a picture larger than the view is scaled; a smaller one keeps its size. In a 49 by 49
    // view a 100 by 200 cover becomes 24.5 by 49 and is drawn from x = 24.5, touching the right
    // edge.
    if (s.width() > width() || s.height() > height())
        s.scale(size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(width() - s.width(), 0, s.width(), s.height()), m_image);
}

void LIDetailCoverView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *m = event->mimeData();
    // Only the kind of data is looked at here, and of several URLs only the first. Whether it
    // really is a picture is decided at the drop, which may still refuse it.
    if (m->hasImage() || (m->hasUrls() && !m->urls().isEmpty() && m->urls().front().isLocalFile()))
        event->acceptProposedAction();
}

void LIDetailCoverView::dropEvent(QDropEvent *event)
{
    const QMimeData *m = event->mimeData();
    QByteArray bytes;
    // A local file wins over image data in the same drop. A remote URL is not fetched: such a drop
    // falls through to the image formats it carries, if there are any.
    if (m->hasUrls() && !m->urls().isEmpty() && m->urls().front().isLocalFile()) {
        QFile f(m->urls().front().toLocalFile());
        // The size is tested before opening, so an oversized file is not read into memory. If the
        // test or the opening fails, bytes stays empty and takeDroppedData refuses the drop.
        if (f.size() <= platform::ImageLimits::kMaxEncodedBytes && f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    } else {
        // The first format named "image/..." is taken as it is, in the order the source lists
        // them. Without one, bytes stays empty.
        for (const QString &format : m->formats())
            if (format.startsWith(QLatin1String("image/"))) {
                bytes = m->data(format);
                break;
            }
    }
    bool ok = false;
    // ok starts as false and is set only when takeDroppedData returns, so a drop interrupted by an
    // exception is not reported as accepted.
    platform::guarded([&] { ok = takeDroppedData(bytes); });
    if (ok)
        event->acceptProposedAction();
}

// --- Base pane -----------------------------------------------------------------------------------

LIDetailFieldsHoldingView::LIDetailFieldsHoldingView(QWidget *parent) : VQDetailFieldsHoldingView(parent) {}

LIDetailFieldsHoldingView::~LIDetailFieldsHoldingView()
{
    // The callback holds a plain this pointer, so the observation ends before the pane's members
    // and base class are torn down.
    m_editingObservation.reset();
}

void LIDetailFieldsHoldingView::awakeFromNib()
{
    VQDetailFieldsHoldingView::awakeFromNib();
    // setDetailsView only stores its pointer, so a details view set after this point is not
    // observed. With none at all, isEditing answers false and no mode change arrives.
    if (m_detailsView)
        m_editingObservation = platform::observe(m_detailsView, QStringLiteral("isEditingDetailView"), {},
                                                 [this](const platform::Change &) { editModeDidChange(); });
}

bool LIDetailFieldsHoldingView::isEditing() const
{
    return m_detailsView && m_detailsView->isEditingDetailView();
}

void LIDetailFieldsHoldingView::editModeDidChange()
{
    // An edit inside this pane is stored before the mode changes.
    auto *editor = window()->findChild<VQDetailTextView *>(QStringLiteral("VQDetailTextView"));
    QWidget *focus = QApplication::focusWidget();
    // The text view is looked up across the window, and its field tells which pane the edit
    // belongs to. The focus test covers other controls inside this pane. An edit that belongs to
    // another pane is not ended from here.
    if ((editor && editor->field() && isAncestorOf(editor->field())) || (focus && isAncestorOf(focus)))
        VQEndEditing(window());
    relayoutOrderedDetailFieldsOnce();
}

// Objects in the selection that are not LIMedia are left out, and the rest keep their order. The
// shared pointers keep the items alive while an action walks them, even if the selection changes
// meanwhile. Without a controller the result is empty.
std::vector<std::shared_ptr<LIMedia>> LIDetailFieldsHoldingView::selectedItems() const
{
    std::vector<std::shared_ptr<LIMedia>> out;
    if (!controller())
        return out;
    const platform::ValueArray objects = controller()->selectedObjects();  // a copy
    out.reserve(objects.size());
    for (const Value &o : objects)
        if (auto item = o.objectAs<LIMedia>())
            out.push_back(item);
    return out;
}

// A value that is not a string, such as a number or a null, counts as no text, just like a key the
// item does not know, whose exception is caught here. Callers can therefore ask any kind of item
// for any key and test only for emptiness.
QString LIDetailFieldsHoldingView::stringValue(const LIMedia &item, const QString &key)
{
    try {
        const Value v = item.valueForKey(key);
        return v.isString() ? v.string() : QString();
    } catch (const platform::Exception &) {
        return QString();
    }
}

void LIDetailFieldsHoldingView::openURL(const QUrl &url)
{
    // An empty QUrl is not valid, so an item for which no address could be built simply opens
    // nothing.
    if (url.isValid())
        platform::Workspace::openSafely(url);
}

// --- Header --------------------------------------------------------------------------------------

LIHeaderDetailFieldsHoldingView::LIHeaderDetailFieldsHoldingView(QWidget *parent) : LIDetailFieldsHoldingView(parent) {}

void LIHeaderDetailFieldsHoldingView::awakeFromNib()
{
    LIDetailFieldsHoldingView::awakeFromNib();
    // Decided from the owner: the rows are built before the pane is in a window.
    const bool inDetailsWindow = detailsView() && detailsView()->ownerIsDetailsWindow();
    if (!inDetailsWindow) {
        m_imageView = new LIDetailCoverView(this);
        m_imageView->setGeometry(12, 12, 49, 49);
        if (bindingSource())
            m_imageView->bindValue(bindingSource(), keyPathForModelKey(QStringLiteral("fancyCoverImageDataSmall")));
        // 61 is the cover's left margin of 12 plus its width of 49, so the title and creator rows
        // start where the cover ends. If the cover's geometry changes, this value and the
        // separator's distance below must follow.
        m_leftInset = 61;
    } else {
        m_leftInset = 12;
    }

    const QFont titleFont = platform::helveticaFont(18, true);
    // With several items selected this keeps the title from being edited for all of them at once,
    // which would give them one and the same title.
    const platform::Dictionary noMultipleEdits =
        dictionaryOf({{platform::AllowsEditingMultipleValuesSelectionBindingOption, Value(false)}});
    m_title = addDetailTextFieldWithModelKey(QStringLiteral("title"), &titleFont, false, &noMultipleEdits);
    m_title->setMinimumDistanceFromLeft(unsigned(m_leftInset));
    // The row stays when an item has no title, so there is still a field to type one into.
    m_title->setAlwaysShowEvenIfNULL(true);
    {
        auto *button = new VQDetailLinkToWebButton(this);
        button->setToolTip(tr("Open page on Amazon on items with this title."));
        connect(button, &VQDetailLinkToWebButton::triggered, this, [this] { openBrowserOnPageSearchingForTitle(); });
        // Flush first: Return in the title does not press the button.
        m_title->setActionButtonIsFlushAgainstValueView(true);
        m_title->setActionButton(button);
    }

    // The index is shared by creators, tips and m_creators, and the header's accessors rely on it
    // too: 0 is author, 1 artist, 2 director, 3 developer. Reordering one means reordering them
    // all.
    static const char *const creators[4] = {"author", "artist", "director", "developer"};
    static const char *const tips[4] = {
        "Open page on Amazon on books with this author.", "Open page on Amazon on music with this artist.",
        "Open page on Amazon on movies with this director.", "Open page on Amazon on games with this developer."};
    const QFont creatorFont = platform::helveticaFont(12);
    for (int i = 0; i < 4; ++i) {
        const QString key = QString::fromLatin1(creators[i]);
        VQDetailFieldDescription *row = addDetailTextFieldWithModelKey(key, &creatorFont, false, nullptr);
        row->setMinimumDistanceFromLeft(unsigned(m_leftInset));
        auto *button = new VQDetailLinkToWebButton(this);
        button->setToolTip(tr(tips[i]));
        // key is captured by value because the button is pressed long after this loop pass has
        // ended. Passing this as the context object ends the connection together with the pane.
        connect(button, &VQDetailLinkToWebButton::triggered, this,
                [this, key] { openBrowserOnPageSearchingForCreator(key); });
        // Button first: Return in a creator field opens its page.
        row->setActionButton(button);
        row->setActionButtonIsFlushAgainstValueView(true);
        m_creators[i] = row;
    }

    m_separator = addSeparator();
    // The cover ends at 12 + 49 = 61 from the top, so the line stays clear of it even when only
    // the title row is showing.
    m_separator->setMinimumDistanceFromTop(61);

    // The same ribbon as over a lent cover on the shelf.
    m_badgeView = new LIOutBadgeView(this);
    m_badgeView->setGeometry(width() - 90, 0, 90, 90);
    if (bindingSource())
        m_badgeView->bind(QStringLiteral("dueDate"), bindingSource(), QStringLiteral("selection.loanDueDate"));
    m_badgeView->raise();
}

// Qt can send a resize before awakeFromNib has created these views, and a details window has no
// cover at all, hence the null tests.
void LIHeaderDetailFieldsHoldingView::resizeEvent(QResizeEvent *event)
{
    LIDetailFieldsHoldingView::resizeEvent(event);
    if (m_imageView)
        m_imageView->setGeometry(12, 12, 49, 49);
    if (m_badgeView) {
        m_badgeView->setGeometry(width() - 90, 0, 90, 90);
        // Subclasses add their rows after the badge was created, and Qt stacks later siblings on
        // top, so the badge is raised again at each resize.
        m_badgeView->raise();
    }
}

// The rows are laid out before the field is asked whether it is editable. A title row without a
// VQDetailTextField, or with a read-only one, is left alone.
void LIHeaderDetailFieldsHoldingView::editTitleField()
{
    relayoutOrderedDetailFields();
    if (auto *field = m_title ? qobject_cast<VQDetailTextField *>(m_title->valueView()) : nullptr;
        field && field->isEditable())
        field->beginEditing();
}

// One selected item with text is enough for a true answer. The actions offered on that basis go
// through forEachItemWithText, which then passes over the items that lack it.
bool LIHeaderDetailFieldsHoldingView::selectedObjectsIncludeNonNullValueForAttributeKey(const QString &key) const
{
    // Labels ask at every paint: the selection skips items holding the first one's field.
    if (VQDetailSelectionSource *source = selectionSource())
        return source->selectionIncludesText(key);
    for (const auto &item : selectedItems())
        if (!stringValue(*item, key).isEmpty())
            return true;
    return false;
}

QString LIHeaderDetailFieldsHoldingView::shopName() const
{
    LIDetailItemServices *s = LIDetailItemServices::shared();
    // Without the services the name is empty, and the menu titles simply lose their shop name.
    return s ? s->displayHostnameForMedia(selectedItems()) : QString();
}

// The open edit is committed first, so a value still being typed is stored before the items are
// read. fn runs synchronously, which is why callers may capture the services as a plain pointer.
void LIHeaderDetailFieldsHoldingView::forEachItemWithText(const QString &key,
                                                          const std::function<void(LIMedia &, const QString &)> &fn)
{
    VQEndEditing(window());
    for (const auto &item : selectedItems()) {
        const QString text = stringValue(*item, key);
        if (!text.isEmpty())
            fn(*item, text);
    }
}

void LIHeaderDetailFieldsHoldingView::openBrowserOnPageSearchingForTitle()
{
    LIDetailItemServices *s = LIDetailItemServices::shared();
    if (!s)
        return;
    // The title only decides whether an item takes part; the address is made from the item itself.
    // Three selected items, one of them untitled, lead to two addresses.
    forEachItemWithText(QStringLiteral("title"), [s](LIMedia &item, const QString &) { openURL(s->viewURL(item)); });
}

void LIHeaderDetailFieldsHoldingView::openBrowserAndPurchaseByASINOrTitle()
{
    LIDetailItemServices *s = LIDetailItemServices::shared();
    if (!s)
        return;
    forEachItemWithText(QStringLiteral("title"), [s](LIMedia &item, const QString &) { openURL(s->buyURL(item)); });
}

void LIHeaderDetailFieldsHoldingView::openBrowserOnPageSearchingForCreator(const QString &creatorKey)
{
    LIDetailItemServices *s = LIDetailItemServices::shared();
    if (!s)
        return;
    forEachItemWithText(creatorKey, [s, creatorKey](LIMedia &item, const QString &name) {
        openURL(s->creatorSearchURL(item, creatorKey, name));
    });
}

// This action and the two after it go by the asin, so in a mixed selection the items without one
// are skipped and the others are still opened.
void LIHeaderDetailFieldsHoldingView::openBrowserOnPageToSellSelectedItems()
{
    if (LIDetailItemServices *s = LIDetailItemServices::shared())
        forEachItemWithText(QStringLiteral("asin"),
                            [s](LIMedia &item, const QString &asin) { openURL(s->sellURL(item, asin)); });
}

void LIHeaderDetailFieldsHoldingView::openBrowserOnPageToBuyUsedItems()
{
    if (LIDetailItemServices *s = LIDetailItemServices::shared())
        forEachItemWithText(QStringLiteral("asin"),
                            [s](LIMedia &item, const QString &asin) { openURL(s->usedItemsURL(item, asin)); });
}

void LIHeaderDetailFieldsHoldingView::openBrowserOnPageOfOtherEditionsOfItems()
{
    if (LIDetailItemServices *s = LIDetailItemServices::shared())
        forEachItemWithText(QStringLiteral("asin"),
                            [s](LIMedia &item, const QString &asin) { openURL(s->otherEditionsURL(item, asin)); });
}

// The name is percent-encoded as UTF-8, which leaves plain ASCII, so the Latin-1 conversion loses
// nothing. "A & B" gives the query nm=on;mx=20;q=A%20%26%20B; a bare "&" could be read as the
// start of another parameter. Strict mode takes the text as already encoded instead of repairing
// it.
QUrl LIHeaderDetailFieldsHoldingView::filmDatabasePersonSearchURL(const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(VL_FILM_DATABASE_HOST));
    url.setPath(QStringLiteral("/find"));
    // Every reserved character of the name is escaped, "&", "/" and ";" included.
    url.setQuery(QStringLiteral("nm=on;mx=20;q=") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                 QUrl::StrictMode);
    return url;
}

void LIHeaderDetailFieldsHoldingView::openBrowserOnIMDBPageSearchingForPerson(const QString &name)
{
    if (!name.isEmpty())
        openURL(filmDatabasePersonSearchURL(name));
}

// --- Product data --------------------------------------------------------------------------------

LIIntrinsicsDetailFieldsHoldingView::LIIntrinsicsDetailFieldsHoldingView(QWidget *parent)
    : LIHeaderDetailFieldsHoldingView(parent)
{
}

// Rows appear in the order they are added here, with the spaces and separators forming the groups,
// so moving a line moves its row.
void LIIntrinsicsDetailFieldsHoldingView::awakeFromNib()
{
    LIHeaderDetailFieldsHoldingView::awakeFromNib();
    const auto text = [this](const char *key) { return addDetailTextFieldWithModelKey(QString::fromLatin1(key)); };
    text("publisher");
    setDateFormat(QString(), text("publishDate"));
    text("conductor");
    text("illustrator");
    text("stars");
    setDateFormat(QString(), text("theatricalDate"));
    addSpace();
    text("series");
    text("numberInSeries");
    text("genre");
    text("movieRating");
    text("gameRating");
    addSpace();
    for (const char *key : {"edition", "format", "platform", "players", "language", "pages", "features", "tracks",
                            "trackList", "numberOfMedia"})
        text(key);
    VQDetailFieldDescription *minutes = text("minutes");
    platform::setFormatter(minutes->valueView(), std::make_shared<VQIntegerMinutesToHoursAndMinutesFormatter>());
    // The row was already bound when the formatter arrived, so the value it shows did not pass
    // through it. The refresh sends the bound value through once more.
    if (auto *b = platform::bindingFor(minutes->valueView(), QStringLiteral("value")))
        b->refresh();
    text("price");
    text("currentValue");
    addSpace();
    addDetailControlType(RatingSlider, QStringLiteral("netRating"), nullptr, true, nullptr);
    addDetailControlType(CheckBox, QStringLiteral("rare"), nullptr, true, nullptr);
    addSpace();
    text("upc");
    text("asin");
    addSeparator();
    // The description is styled text: it edits with attributes and commits styled text.
    auto *description = new VQDetailTextField(this);
    description->setAllowsEditingTextAttributes(true);
    description->setWorkAroundLazyBindingPlaceholderString(humanReadableNameForKey(QStringLiteral("mediaDescription")));
    // The field is created visible-sized but unplaced. Keeping it hidden and far outside the pane
    // prevents it from showing up at the origin before the layout gives it a position.
    description->move(-10000000, -10000000);
    description->hide();
    addDetailControlView(description, QStringLiteral("mediaDescription"), nullptr, false, nullptr, true);
}

// popUpMenuForKeyPath asks this first and returns no entries on false, so a new menu needs a
// branch in both methods. Key paths are compared with their "selection." prefix.
bool LIIntrinsicsDetailFieldsHoldingView::hasPopUpMenuForKeyPath(const QString &keyPath) const
{
    const auto has = [this](const char *key) {
        return selectedObjectsIncludeNonNullValueForAttributeKey(QString::fromLatin1(key));
    };
    // A price alone gives no menu: the shop also needs something to find the item by, either the
    // asin or the title.
    if (keyPath == u"selection.price")
        return (has("asin") || has("title")) && has("price");
    if (keyPath == u"selection.currentValue")
        return has("asin") && has("currentValue");
    VQDetailSelectionSource *source = selectionSource();
    if (keyPath == u"selection.format") {
        bool allBooks = false;
        if (source) {
            allBooks = source->allSelectedAreKindOf(LIBook::staticClassObject());
        } else {
            const auto items = selectedItems();
            // std::all_of is true for an empty range, so without the emptiness test an empty
            // selection would count as all books.
            allBooks = !items.empty() && std::all_of(items.begin(), items.end(), [](const auto &i) {
                return dynamic_cast<const LIBook *>(i.get()) != nullptr;
            });
        }
        return allBooks && has("asin") && has("format");
    }
    if (keyPath == u"selection.series")
        return has("series");
    if (keyPath == u"selection.stars") {
        // The 2 is the minimum text length, matching the size() >= 2 of the fallback below; the
        // two must stay equal. A stars text of a single character therefore offers no menu.
        if (source)
            return source->selectionIncludesText(QStringLiteral("stars"), 2);
        for (const auto &item : selectedItems())
            if (stringValue(*item, QStringLiteral("stars")).size() >= 2)
                return true;
        return false;
    }
    if (keyPath == u"selection.asin")
        return has("asin");
    if (keyPath == u"selection.upc")
        return has("upc");
    return false;
}

std::vector<VQMenuEntry> LIIntrinsicsDetailFieldsHoldingView::popUpMenuForKeyPath(const QString &keyPath) const
{
    if (!hasPopUpMenuForKeyPath(keyPath))
        return {};
    auto *self = const_cast<LIIntrinsicsDetailFieldsHoldingView *>(this);
    // A menu entry can be chosen after the pane has been deleted. The QPointer turns null then,
    // and the entry does nothing.
    QPointer<LIIntrinsicsDetailFieldsHoldingView> guard = self;
    // The helper captures by reference because it is used only during this call. The action it
    // returns outlives the call and so holds its own copies of guard and fn.
    const auto entry = [&](const char *title, const char *action,
                           std::function<void(LIIntrinsicsDetailFieldsHoldingView &)> fn) {
        return VQMenuEntry{withName(title, shopName()), QString::fromLatin1(action), Value(), [guard, fn] {
                               if (guard)
                                   fn(*guard);
                           }};
    };
    std::vector<VQMenuEntry> menu;
    if (keyPath == u"selection.price") {
        menu.push_back(entry("Buy on %@", "openBrowserAndPurchaseByASINOrTitle:", [](auto &p) {
            p.openBrowserAndPurchaseByASINOrTitle();
        }));
    } else if (keyPath == u"selection.currentValue") {
        menu.push_back(entry("Sell on %@", "openBrowserOnPageToSellSelectedItems:", [](auto &p) {
            p.openBrowserOnPageToSellSelectedItems();
        }));
        menu.push_back(entry("Buy Used from %@",
                             "openBrowserOnPageToBuyUsedItems:", [](auto &p) { p.openBrowserOnPageToBuyUsedItems(); }));
    } else if (keyPath == u"selection.format") {
        menu.push_back(entry("View Other Formats on %@", "openBrowserOnPageOfOtherEditionsOfItems:", [](auto &p) {
            p.openBrowserOnPageOfOtherEditionsOfItems();
        }));
    } else if (keyPath == u"selection.series") {
        menu.push_back(entry("View Series on %@", "openBrowserOnPageSearchingForSeries:", [](auto &p) {
            p.openBrowserOnPageSearchingForSeries();
        }));
    } else if (keyPath == u"selection.stars") {
        // One entry per non-empty line of each item's stars.
        for (const auto &item : selectedItems()) {
            const QString stars = stringValue(*item, QStringLiteral("stars"));
            for (const QString &line : stars.split(QLatin1Char('\n'))) {
                // split keeps empty parts, so "A", an empty line and "B" come out as three lines
                // and give two entries. A trailing newline adds none either.
                if (line.trimmed().isEmpty())
                    continue;
                QString title = platform::localizedString(QStringLiteral(VL_FILM_DATABASE_SEARCH_TITLE));
                title.replace(QLatin1String("%@"), line);
                // The line is stored in the entry as its value and also captured by the action, so
                // the search uses the name shown in the menu even if the item's stars are edited
                // meanwhile.
                menu.push_back(VQMenuEntry{title, QStringLiteral("openBrowserOnIMDBPageSearchingForPerson:"),
                                           Value(line), [guard, line] {
                                               if (guard)
                                                   guard->openBrowserOnIMDBPageSearchingForPerson(line);
                                           }});
            }
        }
    } else if (keyPath == u"selection.asin") {
        menu.push_back(entry("View on %@", "openBrowserOnPageForSelectedItems:", [](auto &p) {
            p.openBrowserOnPageForSelectedItems();
        }));
        menu.push_back(entry("Sell on %@", "openBrowserOnPageToSellSelectedItems:", [](auto &p) {
            p.openBrowserOnPageToSellSelectedItems();
        }));
        menu.push_back(entry("Buy Used from %@",
                             "openBrowserOnPageToBuyUsedItems:", [](auto &p) { p.openBrowserOnPageToBuyUsedItems(); }));
        // An entry without title or action divides the shop pages from the command that reloads
        // the item's data.
        menu.push_back(VQMenuEntry{});
        menu.push_back(entry("Reload Details from %@", "lookupASIN:", [](auto &p) { p.lookupASIN(); }));
    } else if (keyPath == u"selection.upc") {
        menu.push_back(entry("Reload Details from %@", "lookupEAN:", [](auto &p) { p.lookupEAN(); }));
    }
    return menu;
}

void LIIntrinsicsDetailFieldsHoldingView::openBrowserOnPageSearchingForSeries()
{
    // The series name is put in double quotes so that its words stay together as one phrase: Blue
    // Moon is passed on as "Blue Moon".
    if (LIDetailItemServices *s = LIDetailItemServices::shared())
        forEachItemWithText(QStringLiteral("series"), [s](LIMedia &item, const QString &series) {
            openURL(s->seriesURL(item, QLatin1Char('"') + series + QLatin1Char('"')));
        });
}

void LIIntrinsicsDetailFieldsHoldingView::openBrowserOnPageForSelectedItems()
{
    if (LIDetailItemServices *s = LIDetailItemServices::shared())
        forEachItemWithText(QStringLiteral("asin"),
                            [s](LIMedia &item, const QString &) { openURL(s->viewUsingASINURL(item)); });
}

void LIIntrinsicsDetailFieldsHoldingView::lookupASIN()
{
    lookupLater(QStringLiteral("asin"), true);
}

void LIIntrinsicsDetailFieldsHoldingView::lookupEAN()
{
    lookupLater(QStringLiteral("upc"), false);
}

// The edit is committed at once, but the selection is read only when the deferred call runs, so a
// selection changed in between is the one looked up. The pane and the services are checked at that
// point too, since either may be gone.
void LIIntrinsicsDetailFieldsHoldingView::lookupLater(const QString &key, bool byASIN)
{
    VQEndEditing(window());
    QPointer<LIIntrinsicsDetailFieldsHoldingView> self = this;
    platform::RunLoop::main().later([self, key, byASIN] {
        LIDetailItemServices *s = LIDetailItemServices::shared();
        if (!self || !s)
            return;
        std::vector<std::shared_ptr<LIMedia>> looked;
        for (const auto &item : self->selectedItems()) {
            if (stringValue(*item, key).isEmpty())
                continue;
            byASIN ? s->downloadNewDetailsUsingASIN(*item) : s->downloadNewDetailsUsingEAN(*item);
            // Only items whose lookup was started are collected, so the undo action does not cover
            // those skipped for lack of a number.
            looked.push_back(item);
        }
        // Without a document (a details window) the lookups run unnamed.
        if (looked.empty() || !self->detailsView())
            return;
        if (platform::UndoManager *undo = self->detailsView()->undoManager())
            s->setUndoActionForLookupOfItems(looked, *undo);
    });
}

// --- Personal data -------------------------------------------------------------------------------

LIPersonalDetailFieldsHoldingView::LIPersonalDetailFieldsHoldingView(QWidget *parent)
    : LIHeaderDetailFieldsHoldingView(parent)
{
}

void LIPersonalDetailFieldsHoldingView::awakeFromNib()
{
    LIHeaderDetailFieldsHoldingView::awakeFromNib();
    VQDetailFieldDescription *rating =
        addDetailControlType(RatingSlider, QStringLiteral("rating"), nullptr, true, nullptr);
    // An item that has no rating yet still gets the slider, and the row is exempt from the
    // automatic disabling applied to other controls.
    rating->setAlwaysShowEvenIfNULL(true);
    rating->setDisableAutomatically(false);
    addDetailTextFieldWithModelKey(QStringLiteral("location"));
    addDetailControlType(CheckBox, QStringLiteral("hasExperienced"), nullptr, true, nullptr);
    addSpace();
    addDetailControlType(CheckBox, QStringLiteral("signedItem"), nullptr, true, nullptr);
    addDetailControlType(CheckBox, QStringLiteral("used"), nullptr, true, nullptr);
    addDetailTextFieldWithModelKey(QStringLiteral("condition"));
    addDetailTextFieldWithModelKey(QStringLiteral("key"));
    addSpace();
    addDetailTextFieldWithModelKey(QStringLiteral("owner"));
    m_purchaseDate = addDetailTextFieldWithModelKey(QStringLiteral("purchaseDate"));
    setDateFormat(QString(), m_purchaseDate);
    addDetailTextFieldWithModelKey(QStringLiteral("buyPrice"));
    addSpace();
    addDetailTextFieldWithModelKey(QStringLiteral("associatedURL"));
    addSeparator();
    VQDetailFieldDescription *notes = addDetailTextFieldWithModelKey(QStringLiteral("notes"), nullptr, false, nullptr);
    // Shown even when empty, so there is a place to begin the first note.
    notes->setAlwaysShowEvenIfNULL(true);
}

namespace {
// The default is read on each call rather than remembered, so a change to it counts the next time
// the menu is asked for.
bool chooseFileEnabled()
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("LIEnableChooseFile"));
}
}  // namespace

bool LIPersonalDetailFieldsHoldingView::hasPopUpMenuForKeyPath(const QString &keyPath) const
{
    if (keyPath == u"selection.associatedURL")
        return selectedObjectsIncludeNonNullValueForAttributeKey(QStringLiteral("associatedURL")) ||
            chooseFileEnabled();
    return false;
}

std::vector<VQMenuEntry> LIPersonalDetailFieldsHoldingView::popUpMenuForKeyPath(const QString &keyPath) const
{
    if (!hasPopUpMenuForKeyPath(keyPath))
        return {};
    QPointer<LIPersonalDetailFieldsHoldingView> guard = const_cast<LIPersonalDetailFieldsHoldingView *>(this);
    std::vector<VQMenuEntry> menu;
    const bool hasURL = selectedObjectsIncludeNonNullValueForAttributeKey(QStringLiteral("associatedURL"));
    if (hasURL)
        menu.push_back({tr("Open URL"), QStringLiteral("openAssociatedURL:"), Value(), [guard] {
                            if (guard)
                                guard->openAssociatedURL();
                        }});
    // The divider is added only between two real entries. A URL alone gives one entry, the file
    // choice alone gives one, and both together give three with the divider in the middle.
    if (hasURL && chooseFileEnabled())
        menu.push_back(VQMenuEntry{});
    // The ellipsis is appended after the lookup, so the key to translate is "Choose File" without
    // it.
    if (chooseFileEnabled())
        menu.push_back({tr("Choose File") + QChar(0x2026), QStringLiteral("selectFile:"), Value(), [guard] {
                            if (guard)
                                guard->selectFile();
                        }});
    return menu;
}

void LIPersonalDetailFieldsHoldingView::openAssociatedURL()
{
    // Each item opens its own URL here; the text passed along only served to skip the items
    // without one.
    forEachItemWithText(QStringLiteral("associatedURL"),
                        [](LIMedia &item, const QString &) { item.openAssociatedURL(); });
}

void LIPersonalDetailFieldsHoldingView::selectFile()
{
    VQEndEditing(window());
    platform::OpenPanelOptions options;
    options.title = options.prompt = tr("Choose");
    options.canChooseFiles = true;
    options.canChooseDirectories = true;
    // The items are taken now: the panel may outlive a change of selection.
    const auto items = selectedItems();
    platform::Presenter::current().beginOpenPanel(options, window(), [items](const platform::PanelResult &result) {
        // Cancelling, an empty path and an empty selection all end here with nothing changed. The
        // last test also makes the items.front() below valid.
        if (!result.ok || result.path().isEmpty() || items.empty())
            return;
        const QString url = QUrl::fromLocalFile(result.path()).toString();
        // The first item's library supplies the undo manager for the whole group. An item without
        // a library, or a library without a manager, still gets its URL, only ungrouped; the null
        // tests keep begin and end paired.
        platform::UndoManager *undo = items.front()->library() ? items.front()->library()->undoManager() : nullptr;
        if (undo)
            undo->beginUndoGrouping();
        for (const auto &item : items)
            item->setValueForKey(Value(url), QStringLiteral("associatedURL"));
        if (undo)
            undo->endUndoGrouping();
    });
}

// --- Loan ----------------------------------------------------------------------------------------

LICheckoutDetailFieldsHoldingView::LICheckoutDetailFieldsHoldingView(QWidget *parent)
    : LIHeaderDetailFieldsHoldingView(parent)
{
}

// This pane ignores the details view's edit mode and asks the selected item's loan instead. A
// marker, as for a selection with no single value, counts as not editing and is tested before
// toBool. A key path that throws gives false as well.
bool LICheckoutDetailFieldsHoldingView::isEditing() const
{
    if (!controller())
        return false;
    try {
        const Value v = controller()->valueForKeyPath(QStringLiteral("selection.loan.isValid"));
        return !v.isMarker() && v.toBool();
    } catch (const platform::Exception &) {
        return false;
    }
}

void LICheckoutDetailFieldsHoldingView::awakeFromNib()
{
    LIHeaderDetailFieldsHoldingView::awakeFromNib();
    const QFont bold12 = platform::helveticaFont(12, true);
    // Keeps the bindings from switching the borrower and due-date lines to editable; they only
    // display.
    const platform::Dictionary readOnly =
        dictionaryOf({{platform::ConditionallySetsEditableBindingOption, Value(false)}});

    auto *borrower = new VQDetailDisplayOnlyTextField(this);
    borrower->setFieldFont(bold12);
    // The formatter is set before the row is added, so unlike the minutes row this one needs no
    // refresh.
    platform::setFormatter(borrower, std::make_shared<LIBorrowedByFormatter>());
    borrower->sizeToFit();
    borrower->move(-10000000, -10000000);
    borrower->hide();
    addDetailControlView(borrower, QStringLiteral("loanBorrower.name"), &bold12, false, &readOnly, true)
        ->setDisableAutomatically(false);

    // The format is read once, when the pane is built, so a later change to the default does not
    // reach this row. The fallback shows the short month name, the day and a two-digit year.
    QString format = platform::UserDefaults::standard().stringForKey(QStringLiteral("NSDateFormatString"));
    if (format.isEmpty())
        format = QStringLiteral("%b %d, %y");
    auto *due = new VQDetailDisplayOnlyTextField(this);
    due->setFieldFont(bold12);
    platform::setFormatter(due, std::make_shared<LIDueDateFormatter>(format, false));
    due->sizeToFit();
    due->move(-10000000, -10000000);
    due->hide();
    addDetailControlView(due, QStringLiteral("loanDueDate"), &bold12, false, &readOnly, true)
        ->setDisableAutomatically(false);

    addSeparator();
    addSpace();
    // The calendar uses the same loanDueDate key as the line above, but without the read-only
    // option: the date is picked here and the line shows it in words.
    m_calendar = new VQCalendarView(this);
    m_calendar->setGeometry(-10000000, -10000000, 127, 107);
    m_calendar->hide();
    addDetailControlView(m_calendar, QStringLiteral("loanDueDate"), nullptr, true, nullptr, true);
    addSpace();
    addSeparator();
    addDetailTextFieldWithModelKey(QStringLiteral("loan.notes"), nullptr, false, nullptr);

    m_loanPopUp = new MenuButton(this);
    m_loanPopUp->setObjectName(QStringLiteral("loanPopUpButton"));
    m_loanPopUp->setMenu(new QMenu(m_loanPopUp));
    m_loanPopUp->setFixedSize(30, 20);
    // The menu is emptied and filled again each time it opens, so it reflects the loans of that
    // moment. Passing m_loanPopUp limits the observer to this button. Without a filler or a
    // details view the menu stays empty.
    m_loanPopUpWillPopUp = platform::NotificationCenter::defaultCenter().addObserver(
        LIPopUpButtonWillPopUpNotification, m_loanPopUp, [this](const platform::Notification &) {
            QMenu *menu = m_loanPopUp->menu();
            menu->clear();
            auto view = detailsView();
            if (loanMenuFiller() && view)
                loanMenuFiller()(view->libraryDocument(), menu);
        });
    // Sets the button's first state directly, since the observation below is not yet in place.
    updateLoanPopUp();

    // A loan starting or ending changes what isEditing answers, so it is handled like a change of
    // edit mode: an open edit in the pane is committed and the rows are laid out again. The button
    // is updated after that.
    if (bindingSource())
        m_loanObservation = platform::observe(bindingSource(), QStringLiteral("selection.loan.isValid"), {},
                                              [this](const platform::Change &) {
                                                  editModeDidChange();
                                                  updateLoanPopUp();
                                              });
}

// One lent item among several is enough to show the button, while isEditing needs a single answer
// for the whole selection. The button can thus be visible when the pane is not in edit mode.
void LICheckoutDetailFieldsHoldingView::updateLoanPopUp()
{
    if (!m_loanPopUp)
        return;
    bool lent = false;
    for (const auto &item : selectedItems())
        if (const auto loan = item->loan(); loan && loan->isValid())
            lent = true;
    m_loanPopUp->setVisible(lent);
}

void LICheckoutDetailFieldsHoldingView::resizeEvent(QResizeEvent *event)
{
    // The base class has to run first because it raises the badge. In a pane 300 wide the button
    // sits at x = 300 - 30 - 10 = 260 and y = 66, inside the badge's square, which starts at x =
    // 210 and is 90 high; raised before the badge, it would end up underneath.
    LIHeaderDetailFieldsHoldingView::resizeEvent(event);
    // Under the loan ribbon, at the header's separator.
    if (m_loanPopUp) {
        m_loanPopUp->move(width() - m_loanPopUp->width() - 10, 66);
        m_loanPopUp->raise();
    }
}

void LICheckoutDetailFieldsHoldingView::sendReminder()
{
    // Commits first, so loan notes still being typed are stored before the reminder goes out.
    // Items that have no loan, or whose loan is no longer valid, are passed over.
    VQEndEditing(window());
    // Each item's own loan: with several lent items `selection.loan` is a marker.
    for (const auto &item : selectedItems()) {
        std::shared_ptr<LILoan> loan = item->loan();
        if (loan && loan->isValid())
            loan->sendReminder();
    }
}
