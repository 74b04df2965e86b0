#include "details/LILookupPanes.h"

#include "details/VQDetailButtons.h"
#include "details/VQDetailTextField.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include <cmath>

using platform::Value;

namespace {

QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The grey of disabled control text.
QColor disabledControlTextColor()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
}

const QString kFindByTitleToolTip =
    QStringLiteral("Find items with matching titles on Amazon, and download details from them if there's a match.");

}  // namespace

// --- Seams ---------------------------------------------------------------------------------------

bool LILookupPaneEnvironment::applicationFlag(const QString &key)
{
    platform::Object *app = applicationObject();
    if (!app)
        return false;
    try {
        return app->valueForKey(key).toBool();
    } catch (const platform::Exception &) {
        return false;
    }
}

bool LILookupPaneEnvironment::networkIsUp()
{
    platform::Object *delegate = applicationDelegate();
    if (!delegate)
        return false;
    try {
        return delegate->valueForKey(QStringLiteral("networkIsUp")).toBool();
    } catch (const platform::Exception &) {
        return false;
    }
}

void LIPaneImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void LIPaneImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    const QSizeF s = m_image.deviceIndependentSize();
    p.drawImage(QRectF(width() - s.width(), 0, s.width(), s.height()), m_image);
}

// --- Title and creator base ----------------------------------------------------------------------

LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView(
    QWidget *parent)
    : LIDetailFieldsHoldingView(parent)
{
}

LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::~LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView()
{
    m_selectionObservation.reset();
}

void LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::awakeFromNib()
{
    LIDetailFieldsHoldingView::awakeFromNib();
    static const QFont titleFont = platform::helveticaFont(18, true);
    static const QFont creatorFont = platform::helveticaFont(12);

    m_title = addDetailTextFieldWithModelKey(QStringLiteral("title"), &titleFont, false, nullptr);
    m_title->setMinimumDistanceFromLeft(61);
    m_lookupTitleButton = new VQDetailArrowButton(loc("Find by Title"), this);
    m_lookupTitleButton->setToolTip(platform::localizedString(kFindByTitleToolTip));
    connect(m_lookupTitleButton, &VQDetailArrowButton::triggered, this, [this] { lookupTitle(); });
    // At the right margin, and Return in the title presses it.
    m_title->setActionButtonIsFlushAgainstValueView(false);
    m_title->setActionButton(m_lookupTitleButton);

    m_creator = addDetailTextFieldWithModelKey(QStringLiteral("creator"), &creatorFont, false, nullptr);
    m_creator->setMinimumDistanceFromLeft(61);
    // The engine places a shared button once; Return in the creator presses it too.
    m_creator->setActionButton(m_lookupTitleButton);

    if (controller())
        m_selectionObservation = platform::observe(
            std::static_pointer_cast<platform::Object>(controller()), QStringLiteral("selectedObjects"), {},
            [this](const platform::Change &) { relayoutOrderedDetailFieldsOnce(); });
}

int LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::selectedCount() const
{
    return controller() ? int(controller()->selectedObjects().size()) : 0;
}

LILookupPaneHost *LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::lookupPaneHost() const
{
    if (m_host)
        return m_host;
    return dynamic_cast<LILookupPaneHost *>(detailsView().get());
}

void LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::nameLookupUndoStep(
    const std::vector<std::shared_ptr<LIMedia>> &items) const
{
    LILookupPaneServices *services = LILookupPaneServices::shared();
    // Without a library document (a details window) the lookups run unnamed.
    if (items.empty() || !services || !detailsView())
        return;
    if (platform::UndoManager *undo = detailsView()->undoManager())
        services->setUndoActionForLookupOfItems(items, *undo);
}

void LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::lookupTitle()
{
    LILookupPaneServices *services = LILookupPaneServices::shared();
    if (!services)
        return;
    const auto items = selectedItems();
    for (const auto &item : items)
        services->downloadNewDetailsUsingTitle(*item);
    nameLookupUndoStep(items);
}

void LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::editTitleField()
{
    relayoutOrderedDetailFields();
    if (auto *field = m_title ? qobject_cast<VQDetailTextField *>(m_title->valueView()) : nullptr;
        field && field->isEditable() && !field->isHidden())
        field->beginEditing();
}

void LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::hostEditTitleField()
{
    if (LILookupPaneHost *host = lookupPaneHost())
        host->editTitleField();
    else
        editTitleField();
}

// --- Choice among matches ------------------------------------------------------------------------

LIChooseMatchingMediumDetailFieldsHoldingView::LIChooseMatchingMediumDetailFieldsHoldingView(QWidget *parent)
    : LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView(parent)
{
}

void LIChooseMatchingMediumDetailFieldsHoldingView::awakeFromNib()
{
    LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::awakeFromNib();
    lookupTitleButton()->setText(loc("Find Again"));

    m_selectDownloadedMediumControl = new LIShowMediaControl(this, true);
    m_selectDownloadedMediumControl->resize(0, 0);
    m_selectDownloadedMediumControl->setPlusButtonReplacesCurrentMedia(true);
    if (auto view = detailsView())
        m_selectDownloadedMediumControl->setLibraryDocument(view->libraryDocument(),
                                                            dynamic_cast<LILibrary *>(view->library()));
    m_selectDownloadedMediumControl->move(-10000000, -10000000);
    m_selectDownloadedMediumControl->hide();
    VQDetailFieldDescription *results = addDetailControlView(
        m_selectDownloadedMediumControl, QStringLiteral("downloadedMedia"), nullptr, false, nullptr, true);
    results->setMinimumDistanceFromTop(61);
    addSpace();

    auto *blank = new QWidget(this);
    blank->setGeometry(-10000000, -10000000, 1, 12);
    blank->hide();
    m_goBackRow = addDetailControlView(blank, QStringLiteral("creationTime"), nullptr, false, nullptr, false);
    m_goBackRow->setMinimumDistanceFromLeft(61);
    m_goBackButton = new VQDetailArrowButton(loc("Go Back"), this);
    m_goBackButton->setArrowLeft(true);
    m_goBackButton->setToolTip(loc("Return to new item creation pane."));
    connect(m_goBackButton, &VQDetailArrowButton::triggered, this, [this] { goBack(); });
    m_goBackRow->setActionButtonIsFlushAgainstValueView(false);
    m_goBackRow->setActionButton(m_goBackButton);
}

void LIChooseMatchingMediumDetailFieldsHoldingView::goBack()
{
    // A copy: the state change makes the details view choose another pane, and the owner may
    // change the selection while we walk it.
    for (const auto &item : selectedItems()) {
        item->setValueForKey(Value(), QStringLiteral("downloadedMedia"));
        item->setValueForKey(Value(-1), QStringLiteral("state"));
    }
}

QRect LIChooseMatchingMediumDetailFieldsHoldingView::forkBadgeFrame() const
{
    if (selectedCount() != 1)
        return {};
    // Sized like the section icons; centred in the top band of 73 points, rounded as in a
    // bottom-up frame.
    const QSize size = LILookupPaneImage(QStringLiteral("addTitle")).deviceIndependentSize().toSize();
    const double h = size.height(), frameHeight = height();
    const double bandStart = std::floor(std::max(0.0, frameHeight - 73));
    const double yUp = bandStart + std::floor((std::min(73.0, frameHeight) - h) / 2 + 0.5);
    return QRect(12, int(frameHeight - yUp - h), size.width(), size.height());
}

void LIChooseMatchingMediumDetailFieldsHoldingView::paintEvent(QPaintEvent *event)
{
    LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView::paintEvent(event);
    if (needsRelayout())
        return;
    const QRect frame = forkBadgeFrame();
    if (frame.isEmpty() || !frame.intersects(event->rect()))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QRectF(frame), LILookupPaneImage(QStringLiteral("forkbadge")));
}

// --- Spinner -------------------------------------------------------------------------------------

LIProgressSpinner::LIProgressSpinner(QWidget *parent) : QWidget(parent)
{
    resize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LIProgressSpinner::startAnimation()
{
    if (m_timer.isActive())
        return;
    QPointer<LIProgressSpinner> self = this;
    m_timer.start(StepInterval, true, [self] {
        if (!self)
            return;
        self->m_phase = (self->m_phase + 1) % 12;
        self->update();
    });
}

void LIProgressSpinner::stopAnimation()
{
    m_timer.stop();
    update();
}

void LIProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double outer = std::min(width(), height()) / 2.0 - 1, inner = outer * 0.45;
    const double pen = std::max(2.0, outer * 0.22);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the phase is darkest; the others fade behind it.
        const int age = (m_phase - i + 12) % 12;
        const double a = i * M_PI / 6 - M_PI / 2;
        QColor color(60, 60, 60);
        color.setAlphaF(float(1.0 - age / 13.0));
        p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(std::cos(a) * inner, std::sin(a) * inner),
                   c + QPointF(std::cos(a) * outer, std::sin(a) * outer));
    }
}

// --- Lookup in progress --------------------------------------------------------------------------

namespace {

// The status line: centred over the value column, in the grey of disabled control text.
class LIFetchStatusTextField : public VQDetailDisplayOnlyTextField {
public:
    explicit LIFetchStatusTextField(const QFont &font, QWidget *parent) : VQDetailDisplayOnlyTextField(parent)
    {
        m_statusFont = font;
        setFieldFont(font);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(m_statusFont);
        p.setPen(disabledControlTextColor());
        p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    QFont m_statusFont;
};

}  // namespace

LIFetchInProgressDetailFieldsHoldingView::LIFetchInProgressDetailFieldsHoldingView(QWidget *parent)
    : LIDetailFieldsHoldingView(parent)
{
}

QString LIFetchInProgressDetailFieldsHoldingView::statusText()
{
    const auto table = platform::stringTable(QStringLiteral("Localizable"));
    const std::optional<QString> entry =
        table ? table->find(QStringLiteral("Downloading description from the net...")) : std::nullopt;
    return entry ? *entry : QStringLiteral("Loading details...");
}

void LIFetchInProgressDetailFieldsHoldingView::awakeFromNib()
{
    LIDetailFieldsHoldingView::awakeFromNib();
    static const QFont titleFont = platform::helveticaFont(18, true);
    static const QFont creatorFont = platform::helveticaFont(12);
    static const QFont statusFont = platform::helveticaFont(12, true);

    m_imageView = new LIPaneImageView(this);
    m_imageView->setGeometry(12, 12, 49, 49);
    m_imageView->setImage(LILookupPaneImage(QStringLiteral("addTitle")));

    VQDetailFieldDescription *title =
        addDetailTextFieldWithModelKey(QStringLiteral("bestAvailableTitleDuringLoading"), &titleFont, false, nullptr);
    title->setMinimumDistanceFromLeft(61);
    title->setAlwaysShowEvenIfNULL(true);
    addDetailTextFieldWithModelKey(QStringLiteral("creator"), &creatorFont, false, nullptr)
        ->setMinimumDistanceFromLeft(61);

    m_separator = addSeparator();
    m_separator->setMinimumDistanceFromTop(61);

    auto *status = new LIFetchStatusTextField(statusFont, this);
    status->setBoundValue(Value(statusText()));
    status->sizeToFit();
    status->move(-10000000, -10000000);
    status->hide();
    m_label = addDetailControlView(status, QString(), &statusFont, false, nullptr, false);
    // Shown while the selection has a lookup state.
    m_label->setKeyPathForValidationOnly(QStringLiteral("selection.state"));
    m_label->setDisableAutomatically(false);

    m_progressIndicator = new LIProgressSpinner(this);
    m_progressIndicator->move(-10000000, -10000000);
}

QSize LIFetchInProgressDetailFieldsHoldingView::layoutContentSize() const
{
    // The size the engine lays out in: the scroll area's viewport, else the parent.
    if (QScrollArea *sa = enclosingScrollArea())
        return sa->maximumViewportSize();
    return parentWidget() ? parentWidget()->size() : size();
}

void LIFetchInProgressDetailFieldsHoldingView::layoutInternalsDetailFieldDescription(VQDetailFieldDescription *row,
                                                                                     double possibleTopOfFrame)
{
    // Called inside the engine's relayout, so moving the spinner requests none.
    if (!row) {
        m_progressIndicator->show();
        if (LILookupPaneEnvironment::networkIsUp())
            m_progressIndicator->startAnimation();
        else
            m_progressIndicator->stopAnimation();
        return;
    }
    constexpr int margin = 12;
    if (row == m_separator) {
        m_separatorBottom = possibleTopOfFrame + margin + (row->valueView() ? row->valueView()->height() : 1);
        return;
    }
    if (row != m_label || !row->valueView())
        return;
    // Worked out bottom-up: the spinner centred below the separator, lifted by the status line's
    // height, and the status line 6 points under the spinner.
    const QSize content = layoutContentSize();
    const double frameHeight = std::max<double>(content.height(), m_separatorBottom);
    const int statusHeight = row->valueView()->height();
    const QSize spinner = m_progressIndicator->size();
    const double separatorBottomUp = frameHeight - m_separatorBottom;
    const double spinnerYUp = statusHeight + std::floor((separatorBottomUp - spinner.height()) / 2 + 0.5);
    const QPoint origin(int(std::floor((content.width() - spinner.width()) / 2.0 + 0.5)),
                        int(frameHeight - spinnerYUp - spinner.height()));
    if (m_progressIndicator->pos() != origin)
        m_progressIndicator->move(origin);
    const double statusTop = origin.y() + spinner.height() + 6;
    row->setMinimumDistanceFromTop(unsigned(std::max(0.0, statusTop - margin)));
}

void LIFetchInProgressDetailFieldsHoldingView::resizeEvent(QResizeEvent *event)
{
    LIDetailFieldsHoldingView::resizeEvent(event);
    if (m_imageView)
        m_imageView->setGeometry(12, 12, 49, 49);
}

void LIFetchInProgressDetailFieldsHoldingView::hideEvent(QHideEvent *event)
{
    LIDetailFieldsHoldingView::hideEvent(event);
    if (m_progressIndicator) {
        m_progressIndicator->stopAnimation();
        m_progressIndicator->hide();
    }
}
