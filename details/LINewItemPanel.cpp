/*
 * Builds and runs the panel for one selected item that is still being identified: find by title,
 * find by number, add by hand, and sections for scanners. awakeFromNib creates rows for the six
 * sections and closes each with a separator; m_sets, m_separators and m_icons are indexed by the
 * same section number. One test, _fieldsAreEnabledForSetIndex, decides which sections exist for
 * row hiding, for vertical layout and for the icons, so the three stay in step. Layout places a
 * section when it reaches the separator above it, and painting reads the placed separators back to
 * position the icons. Buttons either start lookups through LILookupPaneServices or put the item in
 * state 99 and move on to editing its title.
 */
#include "details/LINewItemPanel.h"

#include "details/VQDetailButtons.h"
#include "details/VQDetailTextField.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIUnknownMedia.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringTable.h"
#include "views/SmallControls.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

using platform::Value;

namespace {

QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The grey of the grey boxes (white 0.6), also the matrix frames and the hint text.
QColor grayBoxGrey()
{
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
}

const char *const kSourceName = "LINewItemWizardDetailFieldsHoldingView";
const QString kSequenceGrabberIsAvailable = QStringLiteral("sequenceGrabberIsAvailable");
const QString kVideoBarcodeScannerIsUp = QStringLiteral("videoBarcodeScannerIsUp");
const QString kUsbWedgeScannerIsAvailable = QStringLiteral("usbWedgeScannerIsAvailable");
const QString kFindByTitleToolTip =
    QStringLiteral("Find items with matching titles on Amazon, and download details from them if there's a match.");

// Rounds a distance down to whole points and turns negative ones into 0, because converting a
// negative double to unsigned is undefined. For example 88.5 gives 88 and -3.2 gives 0.
unsigned wholePoints(double distance)
{
    return unsigned(std::max(0.0, std::floor(distance)));
}

// A borderless picture cell of the kind matrix, darkened while pressed.
class KindCell : public QAbstractButton {
public:
    KindCell(const QImage &image, QWidget *parent) : QAbstractButton(parent), m_image(image)
    {
        resize(LIKindMatrix::CellSize, LIKindMatrix::CellSize);
        // Neither a click nor the Tab key gives the cell keyboard focus.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(QPointF(0, 0), m_image);
        if (isDown())
            p.fillRect(rect(), QColor(0, 0, 0, 60));
    }

private:
    QImage m_image;
};

}  // namespace

// --- Kind matrix ---------------------------------------------------------------------------------

const QStringList &LIKindMatrix::kindClassNames()
{
    // The order here is the order of the cells, and the tool tips in the constructor are matched
    // to it by index. The strings are also looked up as class names when a kind is clicked, so
    // they must stay exact.
    static const QStringList names{QStringLiteral("LIBook"), QStringLiteral("LIMovie"), QStringLiteral("LIMusic"),
                                   QStringLiteral("LIVideoGame")};
    return names;
}

// Lays the four cells out in one line and reports a click as the class name of the kind. With
// 32-point cells that overlap by 1 point, cell 3 starts at 93 and ends at 125, which is the width
// set here; another cell size or count needs another width.
LIKindMatrix::LIKindMatrix(QWidget *parent) : QWidget(parent)
{
    static const char *const tips[4] = {"Add blank book.", "Add blank movie.", "Add blank CD.", "Add blank game."};
    resize(125, CellSize);
    for (int k = 0; k < 4; ++k) {
        const QString name = kindClassNames()[k];
        auto *cell = new KindCell(LIKindMatrixCellImage(name), this);
        // Spacing −1: neighbouring cells share their frame line.
        cell->move(k * (CellSize - 1), 0);
        cell->setToolTip(loc(tips[k]));
        // The name is captured by value, since the local string is gone once the loop moves on.
        connect(cell, &QAbstractButton::clicked, this, [this, name] { emit kindClicked(name); });
        m_cells[size_t(k)] = cell;
    }
}

// --- Set-up --------------------------------------------------------------------------------------

LINewItemWizardDetailFieldsHoldingView::LINewItemWizardDetailFieldsHoldingView(QWidget *parent)
    : LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView(parent)
{
}

LINewItemWizardDetailFieldsHoldingView::~LINewItemWizardDetailFieldsHoldingView()
{
    // Ends the observations while the members are still whole. The QPointer in their callbacks
    // does not become null until the QWidget base is destroyed, so it would not stop a change that
    // arrived while the members were being torn down.
    m_lookupInProgressObservation.reset();
    m_applicationObservations.clear();
}

QString LINewItemWizardDetailFieldsHoldingView::iconImageName(int section)
{
    // Indexed by section number, so the order must match the sections built in awakeFromNib. A
    // number out of range gives a null string.
    static const char *const names[SectionCount] = {"addTitle", "addNumeric",          "addByHand",
                                                    "addVideo", "addBluetoothScanner", "addUSBScanner"};
    return section >= 0 && section < SectionCount ? QString::fromLatin1(names[section]) : QString();
}

// Makes a text box and the row that holds it. The box comes back through the reference, so the
// caller's member is set before the row is returned; the caller still has to put the row in its
// section's set.
VQDetailFieldDescription *LINewItemWizardDetailFieldsHoldingView::addGrayBoxRow(LIGrayBoxTextView *&box,
                                                                                const QString &text)
{
    box = new LIGrayBoxTextView(this);
    box->setStringValue(text);
    box->sizeToFit();
    // Parked far outside the panel and hidden, so the box cannot show at the origin before it has
    // been laid out.
    box->move(-10000000, -10000000);
    box->hide();
    // Bound to nothing; `creationTime`, which every item has, keeps the row from counting as empty.
    VQDetailFieldDescription *row =
        addDetailControlView(box, QStringLiteral("creationTime"), nullptr, false, nullptr, false);
    // The icons are drawn from x = 12, so a left edge of 61 leaves them 49 points.
    row->setMinimumDistanceFromLeft(61);
    row->setDisableAutomatically(false);
    return row;
}

// Follows the details view's lookup flag to keep the loading status of the results current. The
// old observation is dropped first, so a repeated call leaves one at most, and none when there is
// no details view.
void LINewItemWizardDetailFieldsHoldingView::observeDetailsView()
{
    m_lookupInProgressObservation.reset();
    if (!detailsView())
        return;
    QPointer<LINewItemWizardDetailFieldsHoldingView> self = this;
    m_lookupInProgressObservation =
        platform::observe(std::static_pointer_cast<platform::Object>(detailsView()),
                          QStringLiteral("lookupIsInProgressForSelection"), {}, [self](const platform::Change &) {
                              // The control has to be tested as well as the panel: awakeFromNib
                              // starts this observation before it creates the control.
                              if (self && self->m_findByTitleResultsControl)
                                  self->m_findByTitleResultsControl->updateLoadingStatus();
                          });
}

void LINewItemWizardDetailFieldsHoldingView::awakeFromNib()
{
    LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::awakeFromNib();
    // Static, so the address of numberFont passed to the number field's row below stays valid
    // after this method returns.
    static const QFont numberFont = platform::helveticaFont(12);
    static const QFont hintFont = platform::helveticaFont(10);
    for (auto &set : m_sets)
        set.clear();
    observeDetailsView();

    lookupTitleButton()->setText(loc("Find by Title"));
    lookupTitleButton()->setToolTip(platform::localizedString(kFindByTitleToolTip));
    // Ends a section with a separator and records it twice: in m_separators, for layout and icon
    // positions, and in the section's set, so that it hides with the section's rows. It must run
    // after the set has been assigned, as the assignment would throw the separator away.
    const auto closeSection = [this](int section) {
        m_separators[size_t(section)] = addSeparator();
        m_sets[size_t(section)].push_back(m_separators[size_t(section)]);
    };

    // 0: find by title, with the matches found.
    m_sets[FindByTitle] = {titleDetailFieldDescription(), creatorDetailFieldDescription()};
    m_findByTitleResultsControl = new LIShowMediaControl(this, true);
    m_findByTitleResultsControl->resize(width(), 100);
    m_findByTitleResultsControl->setPlusButtonReplacesCurrentMedia(true);
    if (auto view = detailsView())
        m_findByTitleResultsControl->setLibraryDocument(view->libraryDocument(),
                                                        dynamic_cast<LILibrary *>(view->library()));
    m_findByTitleResultsControl->move(-10000000, -10000000);
    m_findByTitleResultsControl->hide();
    m_resultsRow = addDetailControlView(m_findByTitleResultsControl, QStringLiteral("downloadedMedia"), nullptr, false,
                                        nullptr, true);
    // The set was assigned before this row existed, so the row is appended, still ahead of the
    // closing separator.
    m_sets[FindByTitle].push_back(m_resultsRow);
    closeSection(FindByTitle);

    // 1: find by number.
    m_numeric = addDetailTextFieldWithModelKey(QStringLiteral("numericIdentifier"), &numberFont, false, nullptr);
    m_numeric->setMinimumDistanceFromLeft(61);
    m_lookupNumericButton = new VQDetailArrowButton(QStringLiteral("placeholder"), this);
    m_lookupNumericButton->setToolTip(
        loc("Download details from Amazon if an item with this UPC or ISBN can be found."));
    connect(m_lookupNumericButton, &VQDetailArrowButton::triggered, this, [this] { lookupNumericIdentifier(); });
    m_numeric->setActionButtonIsFlushAgainstValueView(false);
    m_numeric->setActionButton(m_lookupNumericButton);
    m_sets[FindByNumber] = {m_numeric};
    closeSection(FindByNumber);

    // 2: by hand: the kinds for an item of unknown kind, else the hand entry of the known kind.
    m_matrix = new LIKindMatrix(this);
    m_matrix->move(-10000000, -10000000);
    m_matrix->hide();
    connect(m_matrix, &LIKindMatrix::kindClicked, this, [this](const QString &name) { changeMediumFromMatrix(name); });
    m_matrixRow = addDetailControlView(m_matrix, QStringLiteral("creationTime"), nullptr, false, nullptr, false);
    m_matrixRow->setMinimumDistanceFromLeft(61);
    m_matrixRow->setDisableAutomatically(false);

    m_hint = new QLabel(loc("Click a medium to add it by hand"), this);
    m_hint->setFont(hintFont);
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, grayBoxGrey());
    m_hint->setPalette(palette);
    // Clicks on the hint go through to the panel beneath, as the label is only text.
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->adjustSize();
    m_hint->move(-10000000, -10000000);
    m_hint->hide();
    m_hintRow = addDetailControlView(m_hint, QStringLiteral("creationTime"), nullptr, false, nullptr, false);
    m_hintRow->setMinimumDistanceFromLeft(61);
    m_hintRow->setDisableAutomatically(false);

    m_knownRow = addGrayBoxRow(m_knownBox, loc("Enter details for this\nnew item by hand"));
    auto *enter = new VQDetailArrowButton(loc("Enter Details"), this);
    enter->setToolTip(loc("Enter details for the new item by hand."));
    connect(enter, &VQDetailArrowButton::triggered, this, [this] { enterKnownMediumByHand(); });
    m_knownRow->setActionButton(enter);
    // All three rows belong to the section, but they are not shown together: shouldHideDetailField
    // shows the matrix and hint for an item of unknown kind, and the known-kind row otherwise.
    m_sets[ByHand] = {m_matrixRow, m_hintRow, m_knownRow};
    closeSection(ByHand);

    // 3: the camera; its text and button follow the camera's state.
    m_iSightRow = addGrayBoxRow(m_iSightBox, QString());
    m_sets[Camera] = {m_iSightRow};
    closeSection(Camera);
    // Fills in the text left empty above and adds the button if it applies. It needs m_iSightRow,
    // so it cannot run before the row is made.
    _updateISightTitleAndButton();

    // 4: a Bluetooth scanner: built, never shown.
    m_bluetoothRow = addGrayBoxRow(m_bluetoothBox, loc("Connect to your\nBluetooth scanner"));
    auto *pair = new VQDetailArrowButton(loc("Pair Bluetooth"), this);
    pair->setToolTip(loc("Pair up with Bluetooth barcode scanner."));
    connect(pair, &VQDetailArrowButton::triggered, this, [this] { showISight(); });
    m_bluetoothRow->setActionButton(pair);
    m_sets[Bluetooth] = {m_bluetoothRow};
    closeSection(Bluetooth);

    // 5: the USB scanner.
    m_usbRow = addGrayBoxRow(m_usbBox, loc("Scan barcodes at any time\nwith your USB scanner"));
    m_sets[USBScanner] = {m_usbRow};
    closeSection(USBScanner);

    // Cleared before observing again, so that a second set-up would not leave two callbacks for
    // each flag.
    m_applicationObservations.clear();
    if (platform::Object *app = LILookupPaneEnvironment::applicationObject()) {
        QPointer<LINewItemWizardDetailFieldsHoldingView> self = this;
        // One callback serves two flags, because the text and the button depend on the combination
        // of both.
        const auto camera = [self](const platform::Change &) {
            if (self)
                self->_updateISightTitleAndButton();
        };
        m_applicationObservations.push_back(platform::observe(*app, kSequenceGrabberIsAvailable, {}, camera));
        m_applicationObservations.push_back(platform::observe(*app, kVideoBarcodeScannerIsUp, {}, camera));
        m_applicationObservations.push_back(
            platform::observe(*app, kUsbWedgeScannerIsAvailable, {}, [self](const platform::Change &) {
                if (self)
                    self->_updateUSBTitleAndButton();
            }));
    }

    for (int i = 0; i < SectionCount; ++i)
        m_icons[size_t(i)] = LILookupPaneImage(iconImageName(i));
}

// Qt sends ParentChange after the new parent is in place, so a null parent here means removal and
// not a move to another view.
bool LINewItemWizardDetailFieldsHoldingView::event(QEvent *event)
{
    // Taken out of its superview: it no longer follows the details view.
    if (event->type() == QEvent::ParentChange && !parentWidget())
        m_lookupInProgressObservation.reset();
    return LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::event(event);
}

// --- Which rows show -----------------------------------------------------------------------------

int LINewItemWizardDetailFieldsHoldingView::sectionOfRow(const VQDetailFieldDescription *row) const
{
    // Separators are found too, since closeSection puts them in the sets. A row that belongs to no
    // section gives -1, and shouldHideDetailField then does not hide it on a section's account.
    for (int s = 0; s < SectionCount; ++s)
        for (const VQDetailFieldDescription *r : m_sets[size_t(s)])
            if (r == row)
                return s;
    return -1;
}

// Reads the application's flags afresh on each call, so a changed flag takes effect at the next
// layout. Bluetooth falls to the default and is thereby left out of rows, layout and icons alike.
bool LINewItemWizardDetailFieldsHoldingView::_fieldsAreEnabledForSetIndex(int section) const
{
    if (selectedCount() != 1)
        return false;
    switch (section) {
    case FindByTitle:
    case FindByNumber:
    case ByHand:
        return true;
    case Camera:
        return LILookupPaneEnvironment::applicationFlag(kSequenceGrabberIsAvailable);
    case USBScanner:
        return LILookupPaneEnvironment::applicationFlag(kUsbWedgeScannerIsAvailable);
    default:
        return false;
    }
}

// Raises unless exactly one item is selected, so callers must have established that first, either
// by selectedCount or by finding the section enabled.
bool LINewItemWizardDetailFieldsHoldingView::_selectedMediumIsUnknown() const
{
    const auto items = selectedItems();
    if (items.size() != 1)
        platform::raiseInternalInconsistency(kSourceName, __LINE__,
                                             QStringLiteral("we shouldn't inspect multiple media from the new item "
                                                            "wizard."));
    return dynamic_cast<const LIUnknownMedia *>(items.front().get()) != nullptr;
}

bool LINewItemWizardDetailFieldsHoldingView::shouldHideDetailField(const VQDetailFieldDescription *row) const
{
    // This test has to come first: _selectedMediumIsUnknown below raises for an empty or multiple
    // selection.
    if (selectedCount() != 1)
        return true;
    const int section = sectionOfRow(row);
    if (section >= 0 && !_fieldsAreEnabledForSetIndex(section))
        return true;
    if (row == m_matrixRow || row == m_hintRow)
        return !_selectedMediumIsUnknown();
    if (row == m_knownRow)
        return _selectedMediumIsUnknown();
    return false;
}

// --- Vertical spacing ----------------------------------------------------------------------------

VQDetailFieldDescription *LINewItemWizardDetailFieldsHoldingView::firstRowOfSection(int section) const
{
    // The row that gets centred in the section's band. The title section gives nullptr because it
    // is laid out from the top instead. ByHand needs exactly one selected item.
    switch (section) {
    case FindByNumber:
        return m_numeric;
    case ByHand:
        return _selectedMediumIsUnknown() ? m_matrixRow : m_knownRow;
    case Camera:
        return m_iSightRow;
    case Bluetooth:
        return m_bluetoothRow;
    case USBScanner:
        return m_usbRow;
    default:
        return nullptr;
    }
}

double LINewItemWizardDetailFieldsHoldingView::centredHeightOfSection(int section) const
{
    // The matrix and its hint are centred together, 4 points apart.
    if (section == ByHand && _selectedMediumIsUnknown())
        return m_matrix->height() + 4 + m_hint->height();
    const VQDetailFieldDescription *row = firstRowOfSection(section);
    return row && row->valueView() ? row->valueView()->height() : 0;
}

// Sets the distances for one section at a time. A null row opens the pass and stands for the title
// section; a separator stands for the next enabled section below it. With a separator at t = 62
// and a number field 20 high, the field gets floor(62 + 36.5 - 10) = 88 and the closing separator
// 62 + 73 = 135.
void LINewItemWizardDetailFieldsHoldingView::layoutInternalsDetailFieldDescription(VQDetailFieldDescription *row,
                                                                                   double possibleTopOfFrame)
{
    int section = -1;
    if (!row) {
        // The start of a measuring pass: the button title first, since its width takes room.
        _updateNumericButton();
        section = FindByTitle;
    } else {
        for (int j = 0; j < SectionCount && section < 0; ++j) {
            if (row != m_separators[size_t(j)])
                continue;
            // Disabled sections are skipped, so the next band moves up. Without a camera, the
            // separator of section 2 leads straight to section 5 if a USB scanner is available.
            // After the last enabled section nothing is left to place.
            for (int k = j + 1; k < SectionCount; ++k)
                if (_fieldsAreEnabledForSetIndex(k)) {
                    section = k;
                    break;
                }
            if (section < 0)
                return;
        }
        // An ordinary row inside a section; its distances were set when the separator above the
        // section was reached.
        if (section < 0)
            return;
    }
    const double t = possibleTopOfFrame;
    // 36.5 is half the band of 73 points, so subtracting half the content's height centres it. The
    // title section is not centred; only its separator is given a distance here.
    if (section != FindByTitle)
        if (VQDetailFieldDescription *first = firstRowOfSection(section))
            first->setMinimumDistanceFromTop(wholePoints(t + 36.5 - centredHeightOfSection(section) / 2));
    m_separators[size_t(section)]->setMinimumDistanceFromTop(
        wholePoints(t + (section == FindByTitle ? 61 : BandHeight)));
}

// --- Relayout and drawing ------------------------------------------------------------------------

QString LINewItemWizardDetailFieldsHoldingView::numericButtonTitleForString(const QString &text)
{
    // The first test that accepts the text names the button, so the order matters. A 13-digit ISBN
    // also has the form of an EAN, and with EAN tried first it could be labelled as one. Text that
    // no test accepts gets the general title.
    if (!LIBook::isbnStringForUnknownNumericIdentifierString(text).isNull())
        return loc("Find by ISBN");
    if (!LIMedia::amazonStringForUnknownNumericIdentifierString(text).isNull())
        return loc("Find by ASIN");
    if (!LIMedia::upcStringForUnknownNumericIdentifierString(text).isNull())
        return loc("Find by UPC");
    if (!LIMedia::eanStringForUnknownNumericIdentifierString(text).isNull())
        return loc("Find by EAN");
    return loc("Find by #");
}

void LINewItemWizardDetailFieldsHoldingView::_updateNumericButton()
{
    // Does nothing until the number row and its button have been built.
    auto *field = m_numeric ? qobject_cast<VQDetailTextField *>(m_numeric->valueView()) : nullptr;
    if (!field || !m_lookupNumericButton)
        return;
    // What is typed counts, before it is committed.
    const QString title = numericButtonTitleForString(field->stringValueWithoutForcingValidationOfEditor());
    // This runs in each measuring pass, so a title that has not changed is left alone.
    if (m_lookupNumericButton->text() != title)
        m_lookupNumericButton->setText(title);
}

// Walks down the enabled sections, taking each separator as the bottom of one band and the top of
// the next. With bands meeting at 61 and 134, a 40-point icon would be centred at 77.5 and is put
// at 77. The title icon sits 3 points below the top. A disabled section gives an empty rectangle.
QRect LINewItemWizardDetailFieldsHoldingView::iconFrame(int section) const
{
    if (section < 0 || section >= SectionCount || !_fieldsAreEnabledForSetIndex(section))
        return {};
    // Distances from the top; a separator that is not placed gives a band of 73 points.
    double prev = 0;
    for (int i = 0; i <= section; ++i) {
        if (!_fieldsAreEnabledForSetIndex(i))
            continue;
        const QWidget *line = m_separators[size_t(i)] ? m_separators[size_t(i)]->valueView() : nullptr;
        // A separator that is hidden or still parked at a negative position says nothing about the
        // band. isHidden looks at the line's own state, so this also works while the panel itself
        // is not on screen.
        double sep = line && !line->isHidden() && line->y() >= 0 ? line->y() : prev + BandHeight;
        if (i == section) {
            // Size in points and not pixels, so a high-density picture is not drawn too large.
            const QSize size = m_icons[size_t(i)].deviceIndependentSize().toSize();
            double top = prev + 3;
            if (i != FindByTitle) {
                // Rounded to the nearest point as in a bottom-up frame: halves go up.
                top = std::ceil((prev + sep) / 2 - size.height() / 2.0 - 0.5);
            }
            return QRect(QPoint(12, int(top)), size);
        }
        prev = sep;
    }
    return {};
}

void LINewItemWizardDetailFieldsHoldingView::paintEvent(QPaintEvent *event)
{
    LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::paintEvent(event);
    // The icon positions come from the separators, which may be out of date while a relayout is
    // pending, so no icons are drawn until it is done.
    if (needsRelayout())
        return;
    QPainter p(this);
    for (int i = 0; i < SectionCount; ++i) {
        const QRect frame = iconFrame(i);
        // Frames of disabled sections are empty and drop out here, as do icons outside the area
        // being repainted.
        if (!frame.isEmpty() && frame.intersects(event->rect()))
            p.drawImage(QRectF(frame), m_icons[size_t(i)]);
    }
}

// --- Actions -------------------------------------------------------------------------------------

void LINewItemWizardDetailFieldsHoldingView::lookupNumericIdentifier()
{
    LILookupPaneServices *services = LILookupPaneServices::shared();
    if (!services)
        return;
    std::vector<std::shared_ptr<LIMedia>> looked;
    for (const auto &item : selectedItems()) {
        // An item without a number has nothing to look up; it is also kept out of the list that
        // names the undo step.
        if (stringValue(*item, QStringLiteral("numericIdentifier")).isEmpty())
            continue;
        services->downloadNewDetailsUsingUnknownNumericIdentifier(*item);
        looked.push_back(item);
    }
    nameLookupUndoStep(looked);
}

// Puts the change off until the cell's click has been handled, because replacing the item changes
// the selection this panel is showing. The panel may be gone by then, hence the QPointer; the name
// is copied for the same reason.
void LINewItemWizardDetailFieldsHoldingView::changeMediumFromMatrix(const QString &mediaClassName)
{
    QPointer<LINewItemWizardDetailFieldsHoldingView> self = this;
    platform::RunLoop::main().later([self, mediaClassName] {
        if (self)
            self->_changeSelectedMediaToClass(mediaClassName);
    });
}

void LINewItemWizardDetailFieldsHoldingView::_changeSelectedMediaToClass(const QString &mediaClassName)
{
    LILookupPaneServices *services = LILookupPaneServices::shared();
    // A name that matches no class gives nullptr, and the selection is left as it is.
    const platform::ClassDescriptor *cls = platform::ClassDescriptor::named(mediaClassName);
    if (!services || !cls)
        return;
    // A copy: each replacement changes the selection (the owner selects the new item).
    for (const auto &item : selectedItems()) {
        // Items of a known kind are left alone, so a second click queued before the first was
        // carried out does not replace the new item again.
        if (!dynamic_cast<const LIUnknownMedia *>(item.get()))
            continue;
        const std::shared_ptr<LIMedia> made = services->replaceSelfWithMediaSubclass(*item, *cls);
        if (!made)
            continue;
        // State 99 makes the details view leave this pane for the user's tab: that must be the
        // product data, or the title could not be edited there.
        if (LILookupPaneHost *host = lookupPaneHost())
            host->setLastTabIndexTheUserActuallySelectedAndWasNotForcedInto(0);
        // Set on the new item, as the old one has been replaced, and after the tab index, because
        // this change is what makes the details view choose its tab.
        made->setValueForKey(Value(99), QStringLiteral("state"));
    }
    // Comes last, when the state change has had the chance to bring up the pane where the title is
    // edited.
    hostEditTitleField();
}

void LINewItemWizardDetailFieldsHoldingView::enterKnownMediumByHand()
{
    for (const auto &item : selectedItems()) {
        // The button that leads here is in the row hidden for items of unknown kind, so meeting
        // one means the row logic has failed.
        if (dynamic_cast<const LIUnknownMedia *>(item.get()))
            platform::raiseInternalInconsistency(kSourceName, __LINE__,
                                                 QStringLiteral("program error, cannot hand-enter an unknown medium."));
        if (LILookupPaneHost *host = lookupPaneHost())
            host->setLastTabIndexTheUserActuallySelectedAndWasNotForcedInto(0);
        // As with the matrix, the tab index must already be set when the state changes. Here the
        // item keeps its kind, so no replacement is needed.
        item->setValueForKey(Value(99), QStringLiteral("state"));
    }
    hostEditTitleField();
}

// Only sets the flag. The observation from awakeFromNib then runs _updateISightTitleAndButton,
// which changes the text and takes the button away.
void LINewItemWizardDetailFieldsHoldingView::showISight()
{
    if (platform::Object *app = LILookupPaneEnvironment::applicationObject())
        app->setValueForKey(Value(true), kVideoBarcodeScannerIsUp);
}

QAbstractButton *LINewItemWizardDetailFieldsHoldingView::showISightButton() const
{
    // Null before the row is built, and also whenever _updateISightTitleAndButton has taken the
    // button away.
    return m_iSightRow ? m_iSightRow->actionButton() : nullptr;
}

void LINewItemWizardDetailFieldsHoldingView::_updateISightTitleAndButton()
{
    if (!m_iSightRow)
        return;
    const bool available = LILookupPaneEnvironment::applicationFlag(kSequenceGrabberIsAvailable);
    const bool up = LILookupPaneEnvironment::applicationFlag(kVideoBarcodeScannerIsUp);
    // The button is offered only when there is a camera and its scanner is not yet up; in the
    // other cases there is nothing for it to start.
    const bool offersButton = available && !up;
    m_iSightBox->setStringValue(available ? (up ? QStringLiteral("Scan barcodes at any time\nwith your iSight")
                                                : QStringLiteral("Scan barcodes\nusing your iSight"))
                                          : QStringLiteral("Plug in your iSight\nto scan barcodes"));
    // Comparing with the button already there makes repeated calls harmless: a second notification
    // with the same flags neither adds another button nor removes one twice.
    if (offersButton && !m_iSightRow->actionButton()) {
        auto *button = new VQDetailArrowButton(loc("Show iSight"), this);
        button->setToolTip(loc("Show iSight monitor."));
        connect(button, &VQDetailArrowButton::triggered, this, [this] { showISight(); });
        m_iSightRow->setActionButton(button);
    } else if (!offersButton && m_iSightRow->actionButton()) {
        // Freed once the current event is over: this may run inside the button's own click.
        m_iSightRow->setActionButton(nullptr);
    }
    // The camera flag also decides whether the section shows at all, and the button takes room in
    // the row, so the rows must be laid out again.
    relayoutOrderedDetailFieldsOnce();
}

void LINewItemWizardDetailFieldsHoldingView::_updateUSBTitleAndButton()
{
    // The text is fixed, so a relayout is enough: it asks for the scanner flag again and shows or
    // hides the section accordingly.
    relayoutOrderedDetailFieldsOnce();
}
