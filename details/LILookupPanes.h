#pragma once

// The panes of the details view for items that are still being identified: the common title
// and creator base, the choice among found matches and the lookup-in-progress pane (the new-item
// panel is in LINewItemPanel.h). What they need of the lookup layer and the application object
// comes through the small seams below, which the program installs at launch and tests replace;
// what they need of the details view is LILookupPaneHost.

#include "details/LIDetailFieldsHoldingView.h"
#include "details/LILookupPaneHost.h"
#include "details/LIShowMediaControl.h"
#include "details/VQDetailControls.h"
#include "platform/foundation/RunLoop.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class LIMedia;
class VQDetailArrowButton;
namespace platform {
class ClassDescriptor;
class Document;
class UndoManager;
}  // namespace platform

// The lookup operations the panes start (LILookupPaneLookups.h joins them to the lookup layer).
// With none installed the panes start nothing.
class LILookupPaneServices {
public:
    virtual ~LILookupPaneServices() = default;
    virtual void downloadNewDetailsUsingTitle(LIMedia &item) = 0;
    virtual void downloadNewDetailsUsingUnknownNumericIdentifier(LIMedia &item) = 0;
    // The item of kind cls that took item's place; nullptr when none was made.
    virtual std::shared_ptr<LIMedia> replaceSelfWithMediaSubclass(LIMedia &item,
                                                                  const platform::ClassDescriptor &cls) = 0;
    // Names the current undo step after the lookups of items.
    virtual void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                               platform::UndoManager &undoManager) = 0;

    static LILookupPaneServices *shared() { return slot(); }
    static void setShared(LILookupPaneServices *services) { slot() = services; }

private:
    static LILookupPaneServices *&slot()
    {
        static LILookupPaneServices *s = nullptr;
        return s;
    }
};

// The application-wide objects the panes read by key: the application object publishes
// `sequenceGrabberIsAvailable`, `videoBarcodeScannerIsUp` and `usbWedgeScannerIsAvailable`, the
// application delegate `networkIsUp`. Both are reached through providers because they are made
// late in the launch (and tests replace them).
class LILookupPaneEnvironment {
public:
    using Provider = std::function<platform::Object *()>;
    static void setApplicationObject(Provider provider) { installed().application = std::move(provider); }
    static void setApplicationDelegate(Provider provider) { installed().delegate = std::move(provider); }
    static platform::Object *applicationObject()
    {
        return installed().application ? installed().application() : nullptr;
    }
    static platform::Object *applicationDelegate() { return installed().delegate ? installed().delegate() : nullptr; }
    // A flag of the application object; NO without one or without the key.
    static bool applicationFlag(const QString &key);
    // The delegate's `networkIsUp`; NO without a delegate.
    static bool networkIsUp();

private:
    struct Slots {
        Provider application, delegate;
    };
    static Slots &installed()
    {
        static auto *s = new Slots;
        return *s;
    }
};

// --- Pictures ----------------------------------------------------------------------------------

// The lookup panes' pictures ("addTitle", "addNumeric", "addByHand", "addVideo",
// "addBluetoothScanner", "addUSBScanner", "forkbadge"): the resource when there is one, else
// art drawn here once.
QImage LILookupPaneImage(const QString &name);
// The 32 × 32 cell picture of a kind in the new-item panel's matrix: white, a 1-point grey frame,
// the kind's small category icon centred.
QImage LIKindMatrixCellImage(const QString &mediaClassName);

// A picture drawn at its own size, aligned to the top-right corner of the view.
class LIPaneImageView : public QWidget {
    Q_OBJECT
public:
    explicit LIPaneImageView(QWidget *parent = nullptr) : QWidget(parent) {}
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// --- Panes -------------------------------------------------------------------------------------

class LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView : public LIDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView(QWidget *parent = nullptr);
    ~LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView() override;

    void awakeFromNib() override;

    // Starts the title lookup of every selected item, named as one undo step.
    void lookupTitle();
    // Selects the whole title for editing.
    void editTitleField();

    VQDetailArrowButton *lookupTitleButton() const { return m_lookupTitleButton; }
    VQDetailFieldDescription *titleDetailFieldDescription() const { return m_title; }
    VQDetailFieldDescription *creatorDetailFieldDescription() const { return m_creator; }

    // The details view's side of the tab choice (see LILookupPaneHost); a host set here wins.
    LILookupPaneHost *lookupPaneHost() const;
    void setLookupPaneHost(LILookupPaneHost *host) { m_host = host; }

protected:
    // Names the lookups of items on the undo manager of the details view's library.
    void nameLookupUndoStep(const std::vector<std::shared_ptr<LIMedia>> &items) const;
    // The host's editTitleField, else this pane's own.
    void hostEditTitleField();
    int selectedCount() const;

private:
    VQDetailArrowButton *m_lookupTitleButton = nullptr;
    VQDetailFieldDescription *m_title = nullptr;
    VQDetailFieldDescription *m_creator = nullptr;
    LILookupPaneHost *m_host = nullptr;
    platform::Observation m_selectionObservation;
};

class LIChooseMatchingMediumDetailFieldsHoldingView : public LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIChooseMatchingMediumDetailFieldsHoldingView(QWidget *parent = nullptr);

    void awakeFromNib() override;
    bool layoutInternalsIgnoreExtraSeparators() const override { return false; }

    // Forgets every selected item's matches and puts it back to waiting, so the new-item panel
    // shows again.
    void goBack();

    LIShowMediaControl *showMediaControl() const { return m_selectDownloadedMediumControl; }
    VQDetailFieldDescription *goBackDetailFieldDescription() const { return m_goBackRow; }
    VQDetailArrowButton *goBackButton() const { return m_goBackButton; }
    // Where the fork badge is drawn (empty unless exactly one item is selected).
    QRect forkBadgeFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool drawsAlongTheRows() const override { return true; }

private:
    LIShowMediaControl *m_selectDownloadedMediumControl = nullptr;
    VQDetailFieldDescription *m_goBackRow = nullptr;
    VQDetailArrowButton *m_goBackButton = nullptr;
};

// The turning wheel of the lookup-in-progress pane, shown also while it stands still.
class LIProgressSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr double StepInterval = 1.0 / 12;

    explicit LIProgressSpinner(QWidget *parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer.isActive(); }
    int phase() const { return m_phase; }
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    platform::Timer m_timer;
    int m_phase = 0;
};

class LIFetchInProgressDetailFieldsHoldingView : public LIDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LIFetchInProgressDetailFieldsHoldingView(QWidget *parent = nullptr);

    void awakeFromNib() override;
    bool isEditing() const override { return false; }
    bool layoutInternalsIgnoreExtraSeparators() const override { return false; }
    void layoutInternalsDetailFieldDescription(VQDetailFieldDescription *row, double possibleTopOfFrame) override;

    LIPaneImageView *imageView() const { return m_imageView; }
    LIProgressSpinner *progressIndicator() const { return m_progressIndicator; }
    VQDetailFieldDescription *separatorDetailFieldDescription() const { return m_separator; }
    VQDetailFieldDescription *labelDetailFieldDescription() const { return m_label; }
    // The status line's text.
    static QString statusText();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QSize layoutContentSize() const;

    LIPaneImageView *m_imageView = nullptr;
    VQDetailFieldDescription *m_separator = nullptr;
    VQDetailFieldDescription *m_label = nullptr;
    LIProgressSpinner *m_progressIndicator = nullptr;
    double m_separatorBottom = 0;
};
