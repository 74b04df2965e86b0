#pragma once

// The item panes of the details view: the shared header (cover, title, creators with shop
// links, loan badge), the product-data, personal-data and loan panes. Every pane's edit mode
// follows its details view; the loan pane's follows whether the selected item is lent.

#include "details/LIDetailsView.h"
#include "details/VQDetailFieldsHoldingView.h"
#include "details/VQDetailControls.h"

#include "platform/foundation/NotificationCenter.h"

#include <QImage>
#include <QPushButton>
#include <QUrl>

#include <functional>

class QMenu;
namespace platform {
class Document;
}

class LIMedia;
class VQCalendarView;
class LIOutBadgeView;

// The small cover of the header: shows the bound picture data and takes a dropped picture
// (image data or a local image file), checked by the image decoder before it is stored.
class LIDetailCoverView : public VQObjectValueBindingControl {
    Q_OBJECT
public:
    explicit LIDetailCoverView(QWidget *parent = nullptr);
    void setObjectValue(const platform::Value &value) override;
    // Takes dropped bytes: answers whether they were a picture and were stored.
    bool takeDroppedData(const QByteArray &data);
    bool isControl() const override { return false; }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QImage m_image;
};

class LIDetailFieldsHoldingView : public VQDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIDetailFieldsHoldingView(QWidget *parent = nullptr);
    ~LIDetailFieldsHoldingView() override;

    std::shared_ptr<LIDetailsView> detailsView() const { return m_detailsView; }
    void setDetailsView(std::shared_ptr<LIDetailsView> detailsView) { m_detailsView = std::move(detailsView); }

    void awakeFromNib() override;
    bool isEditing() const override;
    bool notEditableHack() const { return false; }

    // A copy of the selected items (actions walk it, never the live selection).
    std::vector<std::shared_ptr<LIMedia>> selectedItems() const;
    // The item's text for key; empty when it has none or lacks the key.
    static QString stringValue(const LIMedia &item, const QString &key);
    // Opens url through the workspace (only safe addresses).
    static void openURL(const QUrl &url);

protected:
    // The edit mode changed: commit an edit inside the pane, then lay out again.
    void editModeDidChange();

private:
    std::shared_ptr<LIDetailsView> m_detailsView;
    platform::Observation m_editingObservation;
};

class LIHeaderDetailFieldsHoldingView : public LIDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIHeaderDetailFieldsHoldingView(QWidget *parent = nullptr);

    void awakeFromNib() override;
    // Selects the whole title for editing.
    void editTitleField();
    bool selectedObjectsIncludeNonNullValueForAttributeKey(const QString &key) const;
    int leftInset() const { return m_leftInset; }

    LIDetailCoverView *imageView() const { return m_imageView; }
    LIOutBadgeView *badgeView() const { return m_badgeView; }
    VQDetailFieldDescription *titleDetailFieldDescription() const { return m_title; }
    VQDetailFieldDescription *authorDetailFieldDescription() const { return m_creators[0]; }
    VQDetailFieldDescription *artistDetailFieldDescription() const { return m_creators[1]; }
    VQDetailFieldDescription *directorDetailFieldDescription() const { return m_creators[2]; }
    VQDetailFieldDescription *developerDetailFieldDescription() const { return m_creators[3]; }
    VQDetailFieldDescription *headerSeparatorDetailFieldDescription() const { return m_separator; }

    // --- Actions ---
    void openBrowserOnPageSearchingForTitle();
    void openBrowserAndPurchaseByASINOrTitle();
    void openBrowserOnPageSearchingForCreator(const QString &creatorKey);
    void openBrowserOnPageToSellSelectedItems();
    void openBrowserOnPageToBuyUsedItems();
    void openBrowserOnPageOfOtherEditionsOfItems();
    void openBrowserOnIMDBPageSearchingForPerson(const QString &name);
    // The person search address on the film database (host from the build settings).
    static QUrl filmDatabasePersonSearchURL(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // "%@" of the menu titles: the shop's name for the selected items.
    QString shopName() const;
    // Calls fn for each selected item whose key holds text, with that text.
    void forEachItemWithText(const QString &key, const std::function<void(LIMedia &, const QString &)> &fn);

private:
    LIDetailCoverView *m_imageView = nullptr;
    LIOutBadgeView *m_badgeView = nullptr;
    VQDetailFieldDescription *m_title = nullptr;
    VQDetailFieldDescription *m_creators[4] = {};
    VQDetailFieldDescription *m_separator = nullptr;
    int m_leftInset = 61;
};

class LIIntrinsicsDetailFieldsHoldingView : public LIHeaderDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIIntrinsicsDetailFieldsHoldingView(QWidget *parent = nullptr);
    void awakeFromNib() override;
    bool hasPopUpMenuForKeyPath(const QString &keyPath) const override;
    std::vector<VQMenuEntry> popUpMenuForKeyPath(const QString &keyPath) const override;

    void openBrowserOnPageSearchingForSeries();
    void openBrowserOnPageForSelectedItems();
    // Both run on the next pass, so the menu or button is released first.
    void lookupASIN();
    void lookupEAN();

private:
    void lookupLater(const QString &key, bool byASIN);
};

class LIPersonalDetailFieldsHoldingView : public LIHeaderDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIPersonalDetailFieldsHoldingView(QWidget *parent = nullptr);
    void awakeFromNib() override;
    bool hasPopUpMenuForKeyPath(const QString &keyPath) const override;
    std::vector<VQMenuEntry> popUpMenuForKeyPath(const QString &keyPath) const override;
    VQDetailFieldDescription *purchaseDateDetailFieldDescription() const { return m_purchaseDate; }

    void openAssociatedURL();
    // The choose-file panel; OK sets the file's URL on every selected item in one undo step.
    void selectFile();

private:
    VQDetailFieldDescription *m_purchaseDate = nullptr;
};

class LICheckoutDetailFieldsHoldingView : public LIHeaderDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LICheckoutDetailFieldsHoldingView(QWidget *parent = nullptr);
    void awakeFromNib() override;
    bool isEditing() const override;
    bool layoutInternalsIgnoreExtraSeparators() const override { return !isEditing(); }
    VQCalendarView *calendarView() const { return m_calendar; }

    // Each selected lent item's own loan sends its reminder.
    void sendReminder();

    // The loan menu's button: shown while a selected item is lent; its menu is filled as it opens
    // by what the document layer installs (the borrower, check in, the borrower's items).
    QPushButton *loanPopUpButton() const { return m_loanPopUp; }
    using LoanMenuFiller = std::function<void(platform::Document *document, QMenu *menu)>;
    static void setLoanMenuFiller(LoanMenuFiller filler) { loanMenuFiller() = std::move(filler); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static LoanMenuFiller &loanMenuFiller()
    {
        static LoanMenuFiller filler;
        return filler;
    }
    void updateLoanPopUp();

    VQCalendarView *m_calendar = nullptr;
    QPushButton *m_loanPopUp = nullptr;
    platform::Observation m_loanObservation;
    platform::NotificationCenter::Observation m_loanPopUpWillPopUp;
};
