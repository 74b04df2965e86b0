#include "details/LIShowMediaControl.h"

#include "shell/LIApplicationNotifications.h"
#include "details/LIShowMediaServices.h"
#include "details/VQDetailButtons.h"
#include "details/VQDetailFieldsHoldingView.h"
#include "details/VQDetailSelectionSource.h"
#include "model/LIFixedCategory.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/ObjectController.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

#include "views/SmallControls.h"

using platform::Value;

VQ_DEFINE_CLASS(LIShowMediaControlKeys)

namespace {

const QString kRepresentedPrefix = QStringLiteral("countryCodeIsRepresented-");
const QString kImagePrefix = QStringLiteral("countryCodeImage-");
const QString kSelectedCountryCode = QStringLiteral("selectedCountryCode");
const QString kSelectedCountryCodeIndex = QStringLiteral("selectedCountryCodeIndex");
const QString kPickerEnabled = QStringLiteral("countryPickerShouldBeEnabled");

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QString countryOf(const LIMedia &item)
{
    const QString cc = item.valueForKey(QStringLiteral("countryCode")).toString();
    return cc.isEmpty() ? QStringLiteral("us") : cc;
}

QString asinOf(const LIMedia &item)
{
    const Value v = item.valueForKey(QStringLiteral("asin"));
    return v.isString() ? v.string() : QString();
}

QColor disabledControlTextColor()
{
    return platform::Color::white(0.5);
}

QColor controlShadowColor()
{
    return platform::Color::white(0.5);
}

const platform::Shadow &blackShadow()
{
    static const platform::Shadow s{QPointF(0, -1), 1.6, QColor(Qt::black)};
    return s;
}

const platform::Shadow &greyShadow()
{
    static const platform::Shadow s{QPointF(0, -1), 1.6, platform::Color::white(0.6667)};
    return s;
}

struct TextStyles {
    QFont caption = platform::helveticaFont(10);
    QFont title = platform::helveticaFont(10, true);
    QFont creator = platform::helveticaFont(9);
};

const TextStyles &textStyles()
{
    static const TextStyles styles;
    return styles;
}

// Without the lookup layer: the six countries by code, no flags, buttons that do nothing.
class NoShowMediaServices final : public LIShowMediaServices {
public:
    QStringList countryCodes() override
    {
        return {QStringLiteral("us"), QStringLiteral("uk"), QStringLiteral("jp"),
                QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ca")};
    }
    QString countryName(const QString &code) override { return code; }
    QImage flagImage(const QString &) override { return {}; }
    QImage loadingFlagImage(const QString &) override { return {}; }
    QString defaultCountryCode() override { return QStringLiteral("us"); }
    bool lookupHasRemainingServerOfCountry(const LIMedia &, const QString &) override { return false; }
    void duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &) override {}
    void downloadNewDetailsUsingASIN(LIMedia &) override {}
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &, platform::UndoManager &) override
    {
    }
    void buyOnAmazon(LIMedia &) override {}
    void viewOnAmazonUsingASIN(LIMedia &) override {}
    void downloadSimilarItemsUsingASIN(LIMedia &) override {}
    void showItems(platform::Document &, const std::vector<std::shared_ptr<LIMedia>> &) override {}
};

LIShowMediaServices &services()
{
    static NoShowMediaServices none;
    LIShowMediaServices *s = LIShowMediaServices::shared();
    return s ? *s : none;
}

// Stands in for a kind's small icon when the picture is missing: the kind's initial on a grey
// disc, 16 × 16.
QImage drawnKindBadge(const QString &kindName)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(110, 110, 120));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::white);
    p.setFont(platform::helveticaFont(10, true));
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, kindName.left(1));
    return image;
}

platform::DragHelper *&dragHelperSlot()
{
    static platform::DragHelper *helper = nullptr;
    return helper;
}

platform::DragHelper &dragHelper()
{
    static platform::DragHelper standard;
    platform::DragHelper *h = dragHelperSlot();
    return h ? *h : standard;
}

}  // namespace

// --- Observable keys -----------------------------------------------------------------------------

Value LIShowMediaControlKeys::valueForKey(const QString &key) const
{
    if (!m_control)
        return Value();
    if (key == kSelectedCountryCode)
        return Value(m_control->selectedCountryCode());
    if (key == kSelectedCountryCodeIndex)
        return Value(m_control->selectedCountryCodeIndex());
    if (key == kPickerEnabled)
        return Value(m_control->countryPickerShouldBeEnabled());
    if (key.startsWith(kRepresentedPrefix) || key.startsWith(kImagePrefix))
        return m_control->valueForCountryKey(key);
    return platform::Object::valueForKey(key);
}

void LIShowMediaControlKeys::setValueForKey(const Value &value, const QString &key)
{
    if (!m_control)
        return;
    if (key == kSelectedCountryCode)
        m_control->setSelectedCountryCode(value.toString());
    else if (key == kSelectedCountryCodeIndex)
        m_control->setSelectedCountryCodeIndex(value.isNumber() ? value.toInt() : -1);
    else
        platform::Object::setValueForKey(value, key);
}

// --- Creation ------------------------------------------------------------------------------------

LIShowMediaControl::LIShowMediaControl(QWidget *parent, bool hasCountryPicker)
    : VQObjectValueBindingControl(parent), m_keys(std::make_shared<LIShowMediaControlKeys>(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_modifierObservation = platform::NotificationCenter::defaultCenter().addObserver(
        LIApplicationEventModifierFlagsChangedNotification, nullptr, [this](const platform::Notification &n) {
            Value flags = n.userInfo.value(LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey);
            // The key event's description carries the modifiers held once it has happened.
            if (flags.isDictionary())
                flags = flags.dictionary().value(QStringLiteral("modifierFlags"));
            if (flags.isNumber())
                m_notifiedModifiers = flags.toInt();
            else
                m_notifiedModifiers.reset();
            redoButtonPositions();
        });
    // Leaving the application ends what the last modifier event said: Option may be released
    // elsewhere without a release reaching us.
    m_resignObservation = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationDidResignActiveNotification, nullptr, [this](const platform::Notification &) {
            m_notifiedModifiers.reset();
            redoButtonPositions();
        });
    if (!hasCountryPicker)
        return;

    resetCountryPicker();
    const QFont font = platform::helveticaFont(12);
    m_countryPickerPopUp = new LICountryPickerPopUpButton(this);
    m_countryPickerPopUp->setObjectName(QStringLiteral("Countries"));
    m_countryPickerPopUp->setFont(font);
    m_countryPickerPopUp->setFocusPolicy(Qt::NoFocus);
    for (const QString &cc : availableCountryCodes())
        m_countryPickerPopUp->addItem(services().countryName(cc), cc);
    // Each menu item follows its country's keys (enabled while represented, the flag or its
    // loading variant as the image), as bindings would.
    for (const QString &cc : availableCountryCodes()) {
        m_pickerObservations.push_back(platform::observe(std::static_pointer_cast<platform::Object>(m_keys),
                                                         kRepresentedPrefix + cc, {},
                                                         [this](const platform::Change &) { updatePickerItems(); }));
        m_pickerObservations.push_back(platform::observe(std::static_pointer_cast<platform::Object>(m_keys),
                                                         kImagePrefix + cc, {},
                                                         [this](const platform::Change &) { updatePickerItems(); }));
    }
    updatePickerItems();
    // The chosen index follows selectedCountryCodeIndex both ways. Not a two-way binding: that
    // would enable the pop-up whenever it applies its editable state, over the "enabled" binding.
    m_pickerObservations.push_back(platform::observe(
        std::static_pointer_cast<platform::Object>(m_keys), kSelectedCountryCodeIndex, {},
        [this](const platform::Change &) { m_countryPickerPopUp->setCurrentIndex(selectedCountryCodeIndex()); }));
    m_countryPickerPopUp->setCurrentIndex(selectedCountryCodeIndex());
    connect(m_countryPickerPopUp, &QComboBox::activated, this,
            [this](int index) { platform::guarded([&] { setSelectedCountryCodeIndex(index); }); });
    platform::bind(m_countryPickerPopUp, QStringLiteral("enabled"), m_keys, kPickerEnabled);
    m_countryPickerPopUp->adjustSize();

    m_countryPickerLabel = new QLabel(localized("Printed in:"), this);
    m_countryPickerLabel->setFont(font);
    m_countryPickerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countryPickerLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    platform::bind(m_countryPickerLabel, QStringLiteral("enabled"), m_keys, kPickerEnabled);
    m_countryPickerLabel->adjustSize();
}

LIShowMediaControl::~LIShowMediaControl()
{
    m_pickerObservations.clear();
    m_asinsObservation.reset();
    m_modifierObservation.remove();
    m_resignObservation.remove();
    for (const auto &c : m_scrollConnections)
        disconnect(c);
    m_keys->detach();
}

// --- Set-up --------------------------------------------------------------------------------------

void LIShowMediaControl::setLibraryDocument(platform::Document *document, LILibrary *library)
{
    m_asinsObservation.reset();
    m_document = document ? document->weak_from_this() : std::weak_ptr<platform::Object>();
    m_documentRaw = document;
    m_documentIsShared = document && !m_document.expired();
    m_library = library ? library->weak_from_this() : std::weak_ptr<platform::Object>();
    observeLibrary();
    recacheDisplayedMedia();
}

platform::Document *LIShowMediaControl::libraryDocument() const
{
    // A document owned through a shared pointer is watched, so a closed one answers none.
    if (m_documentIsShared)
        return static_cast<platform::Document *>(m_document.lock().get());
    return m_documentRaw;
}

LILibrary *LIShowMediaControl::library() const
{
    return static_cast<LILibrary *>(m_library.lock().get());
}

void LIShowMediaControl::observeLibrary()
{
    if (auto library = m_library.lock())
        m_asinsObservation = platform::observe(library, QStringLiteral("asins"), {},
                                               [this](const platform::Change &) { recacheDisplayedMedia(); });
}

void LIShowMediaControl::setHeaderFormatString(const QString &format)
{
    if (hasCountryPicker())
        return;
    m_headerFormatString = format;
    update();
}

void LIShowMediaControl::setPlusButtonReplacesCurrentMedia(bool flag)
{
    m_plusButtonReplacesCurrentMedia = flag;
    redoButtonPositions();
}

// --- Value ---------------------------------------------------------------------------------------

Value LIShowMediaControl::objectValue() const
{
    return m_downloadedValue;
}

void LIShowMediaControl::setObjectValue(const Value &value)
{
    Value v = value;
    bool union_ = false;
    if (v.isMarker()) {
        v = Value();
        const QString path = selectionKeyPath();
        if (value.type() == Value::Type::MultipleValues && !m_plusButtonReplacesCurrentMedia && selectionContainer() &&
            path.startsWith(QLatin1String("selection."))) {
            try {
                v = selectionContainer()->valueForKeyPath(QStringLiteral("selection.@unionOfArrays.") + path.mid(10));
            } catch (const platform::Exception &) {
                v = Value();
            }
            union_ = true;
        }
    }
    std::vector<std::shared_ptr<LIMedia>> list;
    if (v.isArray()) {
        QSet<const LIMedia *> seen;
        for (const Value &element : v.array())
            if (auto item = element.objectAs<LIMedia>()) {
                // Distinct by identity, first seen first: the distinct operator would also merge
                // different results that carry one identifier (items compare by it).
                if (union_ && seen.contains(item.get()))
                    continue;
                seen.insert(item.get());
                list.push_back(std::move(item));
            }
    }
    if (list == m_downloadedMedia)
        return;
    const bool wasEmpty = m_downloadedMedia.empty();
    m_keys->willChangeValueForKey(kPickerEnabled);
    m_downloadedMedia = std::move(list);
    platform::ValueArray held;
    held.reserve(m_downloadedMedia.size());
    for (const auto &item : m_downloadedMedia)
        held.push_back(Value(std::static_pointer_cast<platform::Object>(item)));
    m_downloadedValue = m_downloadedMedia.empty() && !v.isArray() ? Value() : Value(std::move(held));
    recacheDisplayedMedia();
    m_keys->didChangeValueForKey(kPickerEnabled);
    if (hasCountryPicker() && wasEmpty && !m_downloadedMedia.empty())
        resetCountryPicker();
}

bool LIShowMediaControl::isInLibrary(const LIMedia &item) const
{
    LILibrary *lib = library();
    if (!lib || !lib->asins())
        return false;
    const QString asin = asinOf(item);
    return !asin.isEmpty() && lib->asins()->contains(asin);
}

void LIShowMediaControl::recacheDisplayedMedia()
{
    QSet<QString> codes;
    std::vector<std::shared_ptr<LIMedia>> notIn, in;
    for (const auto &item : m_downloadedMedia) {
        const QString cc = countryOf(*item);
        codes.insert(cc);
        if (hasCountryPicker() && !m_selectedCountryCode.isEmpty() && cc != m_selectedCountryCode)
            continue;
        (isInLibrary(*item) ? in : notIn).push_back(item);
    }
    m_displayedInLibrary.assign(notIn.size(), false);
    m_displayedInLibrary.resize(notIn.size() + in.size(), true);
    m_displayedMedia = std::move(notIn);
    m_displayedMedia.insert(m_displayedMedia.end(), in.begin(), in.end());
    m_kindNames.clear();
    for (const auto &item : m_displayedMedia) {
        const QString name = item->classObject().humanReadableSubclassName();
        if (!m_kindNames.contains(name))
            m_kindNames.push_back(name);
    }
    setRepresentedCountryCodes(codes);
    updateFrame();
    if (VQDetailFieldsHoldingView *pane = VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(this))
        pane->relayoutOrderedDetailFieldsOnce();
    update();
    redoButtonPositions();
}

int LIShowMediaControl::heightForRows() const
{
    if (m_downloadedMedia.empty())
        return 0;
    if (m_displayedMedia.empty())
        return kHeaderHeight + 2;
    // A widget is at most QWIDGETSIZE_MAX high; rows beyond it are never shown.
    return int(std::min<qint64>(kHeaderHeight + qint64(kRowHeight) * qint64(m_displayedMedia.size()), QWIDGETSIZE_MAX));
}

void LIShowMediaControl::setMaximumWidth(double width)
{
    m_maximumWidth = std::isfinite(width) ? std::clamp(width, 0.0, double(QWIDGETSIZE_MAX)) : 0.0;
    updateFrame();
}

void LIShowMediaControl::updateFrame()
{
    const QSize wanted(std::max(0, int(m_maximumWidth)), heightForRows());
    if (size() != wanted)
        resize(wanted);  // resizeEvent places the buttons again
}

// --- Countries -----------------------------------------------------------------------------------

const QStringList &LIShowMediaControl::availableCountryCodes()
{
    // Made once per set of services (the application installs its own once at launch).
    static const LIShowMediaServices *madeFor = nullptr;
    static QStringList codes;
    LIShowMediaServices *current = LIShowMediaServices::shared();
    if (codes.isEmpty() || madeFor != current) {
        madeFor = current;
        codes = services().countryCodes();
        std::stable_sort(codes.begin(), codes.end(), [](const QString &a, const QString &b) {
            return services().countryName(a).compare(services().countryName(b), Qt::CaseSensitive) < 0;
        });
    }
    return codes;
}

void LIShowMediaControl::setRepresentedCountryCodes(const QSet<QString> &codes)
{
    if (codes == m_representedCountryCodes)
        return;
    const bool enabledChanges = (codes.size() > 1) != countryPickerShouldBeEnabled();
    if (enabledChanges)
        m_keys->willChangeValueForKey(kPickerEnabled);
    std::vector<QString> changed;
    for (const QString &cc : availableCountryCodes())
        if (codes.contains(cc) != m_representedCountryCodes.contains(cc))
            changed.push_back(cc);
    for (const QString &cc : changed)
        m_keys->willChangeValueForKey(kRepresentedPrefix + cc);
    m_representedCountryCodes = codes;
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        m_keys->didChangeValueForKey(kRepresentedPrefix + *it);
    if (enabledChanges)
        m_keys->didChangeValueForKey(kPickerEnabled);
}

int LIShowMediaControl::selectedCountryCodeIndex() const
{
    return int(availableCountryCodes().indexOf(m_selectedCountryCode));
}

void LIShowMediaControl::setSelectedCountryCode(const QString &code)
{
    if (code == m_selectedCountryCode)
        return;
    m_keys->willChangeValueForKey(kSelectedCountryCodeIndex);
    m_keys->willChangeValueForKey(kSelectedCountryCode);
    m_selectedCountryCode = code;
    m_keys->didChangeValueForKey(kSelectedCountryCode);
    m_keys->didChangeValueForKey(kSelectedCountryCodeIndex);
    recacheDisplayedMedia();
}

void LIShowMediaControl::setSelectedCountryCodeIndex(int index)
{
    const QStringList &codes = availableCountryCodes();
    if (index < 0 || index >= codes.size())
        return;
    setSelectedCountryCode(codes[index]);
}

void LIShowMediaControl::resetCountryPicker()
{
    const QString preferred = services().defaultCountryCode();
    if (m_representedCountryCodes.contains(preferred))
        setSelectedCountryCode(preferred);
    else if (!m_downloadedMedia.empty())
        setSelectedCountryCode(countryOf(*m_downloadedMedia.front()));
    else
        setSelectedCountryCode(QStringLiteral("us"));
}

bool LIShowMediaControl::countryCodeIsLoading(const QString &code) const
{
    if (m_downloadedMedia.empty())
        return false;
    const LIMedia *parent = m_downloadedMedia.front()->parentMedium();
    return parent && services().lookupHasRemainingServerOfCountry(*parent, code);
}

Value LIShowMediaControl::valueForCountryKey(const QString &key) const
{
    if (key.startsWith(kRepresentedPrefix))
        return Value(m_representedCountryCodes.contains(key.mid(kRepresentedPrefix.size())));
    if (key.startsWith(kImagePrefix)) {
        const QString cc = key.mid(kImagePrefix.size());
        const QImage image = countryCodeIsLoading(cc) ? services().loadingFlagImage(cc) : services().flagImage(cc);
        return image.isNull() ? Value() : Value(image.cacheKey());
    }
    return Value();
}

void LIShowMediaControl::updateLoadingStatus()
{
    for (const QString &cc : availableCountryCodes())
        if (m_representedCountryCodes.contains(cc)) {
            m_keys->willChangeValueForKey(kImagePrefix + cc);
            m_keys->didChangeValueForKey(kImagePrefix + cc);
        }
}

void LIShowMediaControl::updatePickerItems()
{
    if (!m_countryPickerPopUp)
        return;
    auto *model = qobject_cast<QStandardItemModel *>(m_countryPickerPopUp->model());
    const QStringList &codes = availableCountryCodes();
    for (int i = 0; i < codes.size() && i < m_countryPickerPopUp->count(); ++i) {
        const QString &cc = codes[i];
        if (model)
            if (QStandardItem *entry = model->item(i))
                entry->setEnabled(m_representedCountryCodes.contains(cc));
        const QImage flag = countryCodeIsLoading(cc) ? services().loadingFlagImage(cc) : services().flagImage(cc);
        m_countryPickerPopUp->setItemIcon(i, flag.isNull() ? QIcon() : QIcon(QPixmap::fromImage(flag)));
    }
}

// --- Geometry ------------------------------------------------------------------------------------

QRect LIShowMediaControl::headerContentRect() const
{
    return QRect(0, 0, width(), kHeaderHeight).adjusted(10, 2, -10, -2);
}

QRect LIShowMediaControl::boundsForMediumAtIndex(int index) const
{
    return QRect(0, kHeaderHeight + kRowHeight * index, width(), kRowHeight);
}

QSize LIShowMediaControl::leftButtonSize() const
{
    return m_addButtons.empty() ? VQDetailImage(QStringLiteral("plus")).size() : m_addButtons.front()->size();
}

QSize LIShowMediaControl::arrowButtonSize() const
{
    return m_linkToWebButtons.empty() ? VQDetailImage(QStringLiteral("arrow")).size()
                                      : m_linkToWebButtons.front()->size();
}

QImage LIShowMediaControl::kindIcon(const LIMedia &item) const
{
    const platform::ClassDescriptor *cls = &item.classObject();
    auto it = m_kindIcons.find(cls);
    if (it == m_kindIcons.end()) {
        QImage icon;
        if (const LIFixedCategoryClass *category =
                LIFixedCategory::fixedCategorySubclassForMediaClassName(item.className()))
            icon = category->smallIcon();
        if (icon.isNull())
            icon = drawnKindBadge(item.classObject().humanReadableSubclassName());
        it = m_kindIcons.insert(cls, icon);
    }
    return *it;
}

LIShowMediaControl::RowFrames LIShowMediaControl::frameRectsForMediumAtIndex(int index) const
{
    RowFrames f;
    const QRect b = boundsForMediumAtIndex(index);
    double left = b.x(), right = b.x() + b.width();
    const QSize lb = leftButtonSize(), ab = arrowButtonSize();
    f.addButton = QRect(int(left) + 8, b.y() + (b.height() - lb.height()) / 2, lb.width(), lb.height());
    left += lb.width() + 16;
    f.linkToWebButton =
        QRect(int(right) - (ab.width() + 16) + 8, b.y() + (b.height() - ab.height()) / 2, ab.width(), ab.height());
    right -= ab.width() + 16;
    if (index < 0 || index >= int(m_displayedMedia.size()))
        return f;
    const LIMedia &item = *m_displayedMedia[size_t(index)];
    const QSizeF cover = item.fancyCoverSizeAtScale(0);
    const double k = std::max(cover.width(), cover.height()) > 0 ? 54.0 / std::max(cover.width(), cover.height()) : 0;
    const QSizeF scaled(std::round(cover.width() * k), std::round(cover.height() * k));
    f.image = QRectF(left, b.y() + std::round((b.height() - scaled.height()) / 2), scaled.width(), scaled.height());
    left += scaled.width();
    const QImage icon = kindIcon(item);
    f.categoryIcon = QRectF(f.image.right() - icon.width() / 2.0, f.image.top() - 2, icon.width(), icon.height());
    left += icon.width() / 2.0;
    f.title = QRectF(left, b.y(), std::max(0.0, right - left), b.height()).adjusted(2, 6, -2, -6);
    return f;
}

int LIShowMediaControl::mediumIndexInBoundsForMousePoint(const QPoint &point) const
{
    // Rows are uniform: the row is found by division, checked against its bounds.
    if (point.y() < kHeaderHeight || m_displayedMedia.empty())
        return -1;
    const int index = (point.y() - kHeaderHeight) / kRowHeight;
    if (index < 0 || index >= int(m_displayedMedia.size()) || !boundsForMediumAtIndex(index).contains(point))
        return -1;
    return index;
}

QRect LIShowMediaControl::visibleRectInControl() const
{
    if (isHidden())
        return QRect();
    QRect visible = rect();
    QPoint offset;
    for (const QWidget *w = this; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        if (w->isHidden())
            return QRect();
        offset += w->pos();
        visible &= QRect(-offset, w->parentWidget()->size());
    }
    return visible;
}

// --- Buttons -------------------------------------------------------------------------------------

bool LIShowMediaControl::optionIsHeld() const
{
    const int flags = m_notifiedModifiers ? *m_notifiedModifiers : int(QGuiApplication::keyboardModifiers());
    return (flags & Qt::AltModifier) != 0;
}

void LIShowMediaControl::ensureButtonPairs(std::size_t count)
{
    while (m_pairs.size() < count) {
        const std::size_t n = m_pairs.size();
        ButtonPair pair;
        pair.link = new VQDetailLinkToWebButton(this);
        pair.add = VQDetailLinkToWebButton::initAsPlus(this);
        pair.link->hide();
        pair.add->hide();
        connect(pair.add, &VQDetailLinkToWebButton::triggered, this, [this, n] { addButtonTriggered(n); });
        connect(pair.link, &VQDetailLinkToWebButton::triggered, this, [this, n] { linkButtonTriggered(n); });
        m_pairs.push_back(pair);
        m_addButtons.push_back(pair.add);
        m_linkToWebButtons.push_back(pair.link);
    }
}

void LIShowMediaControl::watchScrollArea()
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *a = qobject_cast<QAbstractScrollArea *>(w); a && a->viewport()->isAncestorOf(this)) {
            area = a;
            break;
        }
    if (area == m_scrollArea)
        return;
    for (const auto &c : m_scrollConnections)
        disconnect(c);
    m_scrollConnections.clear();
    m_scrollArea = area;
    if (!area)
        return;
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        m_scrollConnections.push_back(connect(bar, &QScrollBar::valueChanged, this, [this] { redoButtonPositions(); }));
        m_scrollConnections.push_back(connect(bar, &QScrollBar::rangeChanged, this, [this] { redoButtonPositions(); }));
    }
}

void LIShowMediaControl::placePicker()
{
    if (!m_countryPickerPopUp || !m_countryPickerLabel)
        return;
    const QRectF header = headerContentRect();
    const QPointF centre = header.center();
    const QSize label = m_countryPickerLabel->size(), popUp = m_countryPickerPopUp->size();
    const QPoint labelAt(int(std::round(centre.x() - (label.width() + popUp.width()) / 2.0)),
                         int(std::round(centre.y() - label.height() / 2.0)));
    const QPoint popUpAt(labelAt.x() + label.width(), int(std::round(centre.y() - popUp.height() / 2.0)) + 1);
    if (m_countryPickerLabel->pos() != labelAt)
        m_countryPickerLabel->move(labelAt);
    if (m_countryPickerPopUp->pos() != popUpAt)
        m_countryPickerPopUp->move(popUpAt);
}

void LIShowMediaControl::redoButtonPositions()
{
    watchScrollArea();
    const QRect visible = visibleRectInControl();
    if (visible.isEmpty())
        return;
    placePicker();
    const bool option = optionIsHeld();
    std::size_t used = 0;
    if (!m_displayedMedia.empty()) {
        const int count = int(m_displayedMedia.size());
        const int first = std::clamp((visible.top() - kHeaderHeight) / kRowHeight, 0, count - 1);
        const int last = std::clamp((visible.bottom() - kHeaderHeight) / kRowHeight, 0, count - 1);
        for (int i = first; i <= last; ++i) {
            if (!boundsForMediumAtIndex(i).intersects(visible))
                continue;
            ensureButtonPairs(used + 1);
            ButtonPair &pair = m_pairs[used++];
            const std::shared_ptr<LIMedia> &item = m_displayedMedia[size_t(i)];
            if (option) {
                pair.add->setAsPlusOption();
                pair.action = AddAction::AddToLibrary;
            } else if (m_plusButtonReplacesCurrentMedia) {
                pair.add->setAsPlus();
                pair.action = AddAction::ReplaceCurrent;
            } else if (m_displayedInLibrary[size_t(i)]) {
                pair.add->setAsFindInLibrary();
                pair.action = AddAction::FindInLibrary;
            } else {
                pair.add->setAsBuy();
                pair.action = AddAction::Buy;
            }
            pair.item = item;
            const RowFrames frames = frameRectsForMediumAtIndex(i);
            if (pair.add->geometry() != frames.addButton)
                pair.add->setGeometry(frames.addButton);
            if (pair.link->geometry() != frames.linkToWebButton)
                pair.link->setGeometry(frames.linkToWebButton);
            pair.add->show();
            pair.link->show();
        }
    }
    for (std::size_t n = used; n < m_pairs.size(); ++n) {
        m_pairs[n].add->hide();
        m_pairs[n].link->hide();
        m_pairs[n].item.reset();
        m_pairs[n].action = AddAction::None;
    }
}

std::shared_ptr<LIMedia> LIShowMediaControl::itemOfButton(const QAbstractButton *button) const
{
    for (const ButtonPair &pair : m_pairs)
        if (pair.add == button || pair.link == button)
            return pair.item.lock();
    return nullptr;
}

void LIShowMediaControl::addButtonTriggered(std::size_t n)
{
    if (n >= m_pairs.size())
        return;
    QAbstractButton *sender = m_pairs[n].add;
    platform::guarded([&] {
        switch (m_pairs[n].action) {
        case AddAction::AddToLibrary:
            addToLibraryButtonPressed(sender);
            break;
        case AddAction::ReplaceCurrent:
            replaceCurrentItemInLibraryButtonPressed(sender);
            break;
        case AddAction::Buy:
            buyButtonPressed(sender);
            break;
        case AddAction::FindInLibrary:
            findInLibraryButtonPressed(sender);
            break;
        case AddAction::None:
            break;
        }
    });
}

void LIShowMediaControl::linkButtonTriggered(std::size_t n)
{
    if (n >= m_pairs.size())
        return;
    if (auto item = m_pairs[n].item.lock())
        platform::guarded([&] { services().viewOnAmazonUsingASIN(*item); });
}

// --- Actions -------------------------------------------------------------------------------------

void LIShowMediaControl::addToLibraryButtonPressed(QAbstractButton *sender)
{
    if (auto item = itemOfButton(sender))
        services().duplicateInLibraryAndDownloadNewDetailsUsingASIN(*item);
}

void LIShowMediaControl::replaceCurrentItemInLibraryButtonPressed(QAbstractButton *sender)
{
    auto item = itemOfButton(sender);
    LIMedia *parentRaw = item ? item->parentMedium() : nullptr;
    auto parent = parentRaw ? std::dynamic_pointer_cast<LIMedia>(parentRaw->weak_from_this().lock()) : nullptr;
    if (!parent)
        return;
    parent->setValueForKey(Value(asinOf(*item)), QStringLiteral("asin"));
    services().downloadNewDetailsUsingASIN(*parent);
    if (LILibrary *lib = library(); lib && lib->undoManager())
        services().setUndoActionForLookupOfItems({parent}, *lib->undoManager());
}

void LIShowMediaControl::buyButtonPressed(QAbstractButton *sender)
{
    if (auto item = itemOfButton(sender))
        services().buyOnAmazon(*item);
}

void LIShowMediaControl::findInLibraryButtonPressed(QAbstractButton *sender)
{
    auto item = itemOfButton(sender);
    LILibrary *lib = library();
    platform::Document *document = libraryDocument();
    if (!item || !lib || !document)
        return;
    const auto matches = lib->mediaMatchingNumericIdentifierString(asinOf(*item));
    if (matches && !matches->empty())
        services().showItems(*document, *matches);
}

// --- Drawing -------------------------------------------------------------------------------------

const platform::ClassDescriptor *LIShowMediaControl::commonKind() const
{
    std::shared_ptr<platform::ObjectController> controller;
    if (auto source = std::dynamic_pointer_cast<VQDetailSelectionSource>(selectionContainer()))
        controller = source->controller();
    else
        controller = std::dynamic_pointer_cast<platform::ObjectController>(selectionContainer());
    if (!controller)
        return nullptr;
    const platform::ClassDescriptor *common = nullptr;
    for (const Value &v : controller->selectedObjects()) {
        const auto object = v.objectAs<platform::Object>();
        if (!object)
            return nullptr;
        if (!common)
            common = &object->classObject();
        else if (common != &object->classObject())
            return nullptr;
    }
    return common;
}

QString LIShowMediaControl::kindListText() const
{
    if (m_kindNames.isEmpty())
        return localized("nothing");
    if (m_kindNames.size() == 1)
        return m_kindNames.front();
    return QStringList(m_kindNames.begin(), m_kindNames.end() - 1).join(localized(", ")) + localized(" or ") +
        m_kindNames.back();
}

QString LIShowMediaControl::headerText() const
{
    if (hasCountryPicker() || m_headerFormatString.isEmpty())
        return QString();
    QString text = m_headerFormatString;
    const int at = int(text.indexOf(QLatin1String("%@")));
    if (at >= 0)
        text.replace(at, 2, kindListText());
    return text;
}

void LIShowMediaControl::paint(QPainter &p, const QRect &dirty)
{
    p.save();
    p.fillRect(dirty, Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyles &styles = textStyles();
    const platform::ClassDescriptor *common = commonKind();
    if (!m_displayedMedia.empty()) {
        const int count = int(m_displayedMedia.size());
        const int first = std::clamp((dirty.top() - kHeaderHeight) / kRowHeight, 0, count - 1);
        const int last = std::clamp((dirty.bottom() - kHeaderHeight) / kRowHeight, 0, count - 1);
        for (int i = first; i <= last; ++i) {
            const QRect bounds = boundsForMediumAtIndex(i);
            if (!bounds.intersects(dirty))
                continue;
            LIMedia &item = *m_displayedMedia[size_t(i)];
            const bool inLibrary = m_displayedInLibrary[size_t(i)];
            if (i % 2 == 1) {
                QPainterPath band;
                band.addRoundedRect(QRectF(bounds), 4, 4);
                p.fillPath(band, platform::Color::white(0.95));
            }
            const RowFrames frames = frameRectsForMediumAtIndex(i);
            if (inLibrary)
                item.drawFancyCoverImageAtScale(&p, 0, &greyShadow(), 0.3333, frames.image, true, nullptr);
            else
                item.drawFancyCoverImageAtScale(&p, 0, &blackShadow(), frames.image, true, nullptr);
            if (&item.classObject() != common) {
                const QImage icon = kindIcon(item);
                if (!icon.isNull()) {
                    p.setOpacity(inLibrary ? 0.3333 : 1.0);
                    p.drawImage(frames.categoryIcon, icon);
                    p.setOpacity(1.0);
                }
            }
            QString title = item.valueForKey(QStringLiteral("fullTitle")).toString();
            if (title.isEmpty())
                title = item.valueForKey(QStringLiteral("title")).toString();
            const QString creator = item.creator();
            const QColor colour = inLibrary ? disabledControlTextColor() : QColor(Qt::black);
            p.save();
            p.setClipRect(frames.title);
            p.setPen(colour);
            p.setFont(styles.title);
            const QRectF titleUsed =
                p.boundingRect(frames.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
            p.drawText(frames.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
            if (!creator.isEmpty()) {
                p.setFont(styles.creator);
                const double top = title.isEmpty() ? frames.title.top() : titleUsed.bottom();
                const QRectF creatorRect(frames.title.left(), top, frames.title.width(),
                                         std::max(0.0, frames.title.bottom() - top));
                p.drawText(creatorRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, creator);
            }
            p.restore();
        }
    }
    const QString header = headerText();
    if (!header.isEmpty()) {
        const QRectF content = headerContentRect();
        const QFontMetricsF metrics(styles.caption);
        double h = metrics.height();
        if (metrics.horizontalAdvance(header) > content.width())
            h = std::min(2 * h, 32.0);
        p.setFont(styles.caption);
        p.setPen(disabledControlTextColor());
        p.drawText(QRectF(content.x(), content.y() + (content.height() - h) / 2, content.width(), h),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, header);
    }
    p.fillRect(QRectF(0, 0, width(), 1), controlShadowColor());
    p.fillRect(QRectF(0, kHeaderHeight, width(), 1), controlShadowColor());
    p.restore();
}

void LIShowMediaControl::paintEvent(QPaintEvent *event)
{
    if (!window() || !isVisible())
        return;
    QPainter p(this);
    paint(p, event->rect());
}

QImage LIShowMediaControl::dragImageForMediumAtIndex(int index) const
{
    if (index < 0 || index >= int(m_displayedMedia.size()))
        return QImage();
    const QRectF cover = frameRectsForMediumAtIndex(index).image;
    QImage image(int(std::ceil(cover.width())) + 4, int(std::ceil(cover.height())) + 5,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // At (2, 3) from the bottom left: 2 points above, 3 below for the shadow falling 1 down.
    m_displayedMedia[size_t(index)]->drawFancyCoverImageAtScale(
        &p, 0, &blackShadow(), QRectF(2, 2, cover.width(), cover.height()), true, nullptr);
    return image;
}

void LIShowMediaControl::setDragHelper(platform::DragHelper *helper)
{
    dragHelperSlot() = helper;
}

// --- Mouse and frame -----------------------------------------------------------------------------

void LIShowMediaControl::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint.reset();
    m_pressRow = -1;
    if (event->button() != Qt::LeftButton || m_displayedMedia.empty() || m_pairs.empty())
        return;
    const QPoint at = event->position().toPoint();
    const int index = mediumIndexInBoundsForMousePoint(at);
    if (index < 0 || !frameRectsForMediumAtIndex(index).image.contains(event->position()))
        return;
    m_pressPoint = at;
    m_pressRow = index;
}

void LIShowMediaControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint d = event->position().toPoint() - *m_pressPoint;
    if (std::abs(d.x()) <= 3 && std::abs(d.y()) <= 3)
        return;
    const int row = m_pressRow;
    m_pressPoint.reset();
    m_pressRow = -1;
    platform::guarded([&] { startDrag(row); });
}

void LIShowMediaControl::mouseReleaseEvent(QMouseEvent *)
{
    m_pressPoint.reset();
    m_pressRow = -1;
}

void LIShowMediaControl::startDrag(int index)
{
    if (index < 0 || index >= int(m_displayedMedia.size()))
        return;
    // Held for the drag: the rows may change while it runs.
    const std::shared_ptr<LIMedia> item = m_displayedMedia[size_t(index)];
    const QImage image = dragImageForMediumAtIndex(index);
    auto *data = new QMimeData;
    platform::Pasteboard pasteboard(data);
    pasteboard.declareTypes({platform::MediaPointerPasteboardType});
    pasteboard.setPointerObject(item);
    dragHelper().drag(this, data, QPixmap::fromImage(image), Qt::CopyAction);
}

void LIShowMediaControl::resizeEvent(QResizeEvent *event)
{
    VQObjectValueBindingControl::resizeEvent(event);
    redoButtonPositions();
}

void LIShowMediaControl::moveEvent(QMoveEvent *event)
{
    VQObjectValueBindingControl::moveEvent(event);
    redoButtonPositions();
}

void LIShowMediaControl::showEvent(QShowEvent *event)
{
    VQObjectValueBindingControl::showEvent(event);
    redoButtonPositions();
}

void LIShowMediaControl::changeEvent(QEvent *event)
{
    VQObjectValueBindingControl::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        redoButtonPositions();
}
