#pragma once

// The list of downloaded items in the detail panes: the matches of a lookup and the similar
// products of an item. A 32-point header (the text, or the shop-country picker), then one
// 64-point row per item with its cover, kind badge, title and creator, a left button (buy, find
// in the library, add to the library, or make it the current item) and an arrow button to the
// item's shop page. Rows are uniform, so only the visible rows get button pairs, reused as the
// list scrolls. A row's cover can be dragged into the library window.
//
// The control only shows its bound list; it never changes the items' lists. Main thread only.

#include "details/VQDetailControls.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class LICountryPickerPopUpButton;
class LILibrary;
class LIMedia;
class LIShowMediaControl;
class QAbstractButton;
class QAbstractScrollArea;
class QLabel;
class VQDetailLinkToWebButton;
namespace platform {
class Document;
class DragHelper;
}  // namespace platform

// The control's observable keys, for the bindings of its picker and menu items:
// "selectedCountryCode" (settable), "selectedCountryCodeIndex" (settable, derived),
// "countryPickerShouldBeEnabled", and for every available country cc
// "countryCodeIsRepresented-cc" and "countryCodeImage-cc".
class LIShowMediaControlKeys : public platform::Object {
    VQ_OBJECT(LIShowMediaControlKeys, platform::Object, platform::ClassDescriptor)
public:
    LIShowMediaControlKeys() = default;
    explicit LIShowMediaControlKeys(LIShowMediaControl *control) : m_control(control) {}
    platform::Value valueForKey(const QString &key) const override;
    void setValueForKey(const platform::Value &value, const QString &key) override;
    void detach() { m_control = nullptr; }

private:
    LIShowMediaControl *m_control = nullptr;
};

class LIShowMediaControl : public VQObjectValueBindingControl {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 32;
    static constexpr int kRowHeight = 64;

    LIShowMediaControl(QWidget *parent, bool hasCountryPicker);
    ~LIShowMediaControl() override;

    // --- Set-up ---
    // Not owned: the document may close while the control lives; both are held weakly.
    void setLibraryDocument(platform::Document *document, LILibrary *library);
    platform::Document *libraryDocument() const;
    LILibrary *library() const;
    // Ignored with a country picker (the header shows the picker).
    void setHeaderFormatString(const QString &format);
    const QString &headerFormatString() const { return m_headerFormatString; }
    void setPlusButtonReplacesCurrentMedia(bool flag);
    bool plusButtonReplacesCurrentMedia() const { return m_plusButtonReplacesCurrentMedia; }
    bool hasCountryPicker() const { return m_countryPickerPopUp != nullptr; }

    // --- Value ---
    platform::Value objectValue() const;
    void setObjectValue(const platform::Value &value) override;
    int hideIfValueIsNULL() const override { return 1; }
    bool isControl() const override { return true; }
    bool implementsSetMaximumWidth() const override { return true; }
    void setMaximumWidth(double width) override;
    double maximumWidth() const { return m_maximumWidth; }
    const std::vector<std::shared_ptr<LIMedia>> &downloadedMedia() const { return m_downloadedMedia; }
    const std::vector<std::shared_ptr<LIMedia>> &displayedMedia() const { return m_displayedMedia; }
    // 0 with nothing downloaded, 34 when every item is filtered out, else 32 + 64 per row.
    int heightForRows() const;
    // The item's shop number is in the library's set (none without a library).
    bool isInLibrary(const LIMedia &item) const;

    // --- Countries ---
    // The six shop countries, sorted by their displayed names (made once).
    static const QStringList &availableCountryCodes();
    const QSet<QString> &representedCountryCodes() const { return m_representedCountryCodes; }
    void setRepresentedCountryCodes(const QSet<QString> &codes);
    const QString &selectedCountryCode() const { return m_selectedCountryCode; }
    void setSelectedCountryCode(const QString &code);
    int selectedCountryCodeIndex() const;
    // An index outside the available countries is ignored.
    void setSelectedCountryCodeIndex(int index);
    // The default shop country when represented, else the first item's country, else "us".
    void resetCountryPicker();
    bool countryPickerShouldBeEnabled() const { return m_representedCountryCodes.size() > 1; }
    // The lookup's state changed: the flags switch between loading and plain.
    void updateLoadingStatus();
    bool countryCodeIsLoading(const QString &code) const;
    LICountryPickerPopUpButton *countryPickerPopUp() const { return m_countryPickerPopUp; }
    QLabel *countryPickerLabel() const { return m_countryPickerLabel; }
    const std::shared_ptr<LIShowMediaControlKeys> &observableKeys() const { return m_keys; }
    // "countryCodeIsRepresented-cc", "countryCodeImage-cc"; nil for other keys.
    platform::Value valueForCountryKey(const QString &key) const;

    // --- Geometry (control coordinates, y down) ---
    QRect headerContentRect() const;
    QRect boundsForMediumAtIndex(int index) const;
    struct RowFrames {
        QRect addButton, linkToWebButton;
        QRectF image, categoryIcon, title;
    };
    RowFrames frameRectsForMediumAtIndex(int index) const;
    // The row under the point, searched from the last row; -1 for none.
    int mediumIndexInBoundsForMousePoint(const QPoint &point) const;
    // The part of the control its ancestors leave visible.
    QRect visibleRectInControl() const;

    // --- Buttons ---
    const std::vector<VQDetailLinkToWebButton *> &addButtons() const { return m_addButtons; }
    const std::vector<VQDetailLinkToWebButton *> &linkToWebButtons() const { return m_linkToWebButtons; }
    // The item a button of a pair stands for now, or null.
    std::shared_ptr<LIMedia> itemOfButton(const QAbstractButton *button) const;
    bool optionIsHeld() const;
    void redoButtonPositions();

    // --- Actions (each does nothing when the button stands for no item) ---
    void addToLibraryButtonPressed(QAbstractButton *sender);
    void replaceCurrentItemInLibraryButtonPressed(QAbstractButton *sender);
    void buyButtonPressed(QAbstractButton *sender);
    void findInLibraryButtonPressed(QAbstractButton *sender);

    // --- Drawing ---
    // The kind names of the rows joined for the header ("nothing" without rows).
    QString kindListText() const;
    // The header text: the format with the kind list; empty with a picker or without a format.
    QString headerText() const;
    void paint(QPainter &painter, const QRect &dirty);
    // The picture dragged for a row: its cover with the black shadow, 2 points of margin.
    QImage dragImageForMediumAtIndex(int index) const;

    // Starts the cover drags (tests record them instead); null restores the default.
    static void setDragHelper(platform::DragHelper *helper);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class LIShowMediaControlKeys;
    enum class AddAction { None, AddToLibrary, ReplaceCurrent, Buy, FindInLibrary };
    struct ButtonPair {
        VQDetailLinkToWebButton *add = nullptr;
        VQDetailLinkToWebButton *link = nullptr;
        AddAction action = AddAction::None;
        std::weak_ptr<LIMedia> item;
    };

    void recacheDisplayedMedia();
    void observeLibrary();
    void watchScrollArea();
    void ensureButtonPairs(std::size_t count);
    void addButtonTriggered(std::size_t pair);
    void linkButtonTriggered(std::size_t pair);
    void announce(const QString &key);
    void announceCountryKeys(bool represented, bool images);
    void updateFrame();
    void updatePickerItems();
    void placePicker();
    QSize leftButtonSize() const;
    QSize arrowButtonSize() const;
    void startDrag(int index);
    const platform::ClassDescriptor *commonKind() const;
    QImage kindIcon(const LIMedia &item) const;

    std::shared_ptr<LIShowMediaControlKeys> m_keys;
    std::weak_ptr<platform::Object> m_document;
    platform::Document *m_documentRaw = nullptr;
    bool m_documentIsShared = false;
    std::weak_ptr<platform::Object> m_library;
    platform::Observation m_asinsObservation;

    std::vector<std::shared_ptr<LIMedia>> m_downloadedMedia;
    platform::Value m_downloadedValue;
    std::vector<std::shared_ptr<LIMedia>> m_displayedMedia;
    std::vector<bool> m_displayedInLibrary;
    QSet<QString> m_representedCountryCodes;
    QLabel *m_countryPickerLabel = nullptr;
    LICountryPickerPopUpButton *m_countryPickerPopUp = nullptr;
    std::vector<platform::Observation> m_pickerObservations;
    bool m_plusButtonReplacesCurrentMedia = false;
    std::vector<ButtonPair> m_pairs;
    std::vector<VQDetailLinkToWebButton *> m_addButtons;
    std::vector<VQDetailLinkToWebButton *> m_linkToWebButtons;
    double m_maximumWidth = 0;
    QString m_headerFormatString;
    QString m_selectedCountryCode;

    platform::NotificationCenter::Observation m_modifierObservation, m_resignObservation;
    std::optional<int> m_notifiedModifiers;
    QPointer<QAbstractScrollArea> m_scrollArea;
    std::vector<QMetaObject::Connection> m_scrollConnections;
    mutable QHash<const platform::ClassDescriptor *, QImage> m_kindIcons;
    QStringList m_kindNames;

    // A press on a cover that may become a drag.
    std::optional<QPoint> m_pressPoint;
    int m_pressRow = -1;
};
