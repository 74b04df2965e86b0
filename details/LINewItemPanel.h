#pragma once

// The new-item panel: six ways of identifying an item that is waiting for a lookup, failed, or
// has several results, each a section of the pane with its icon: find by title and creator
// (with the found matches), find by number, add by hand, the camera, a Bluetooth scanner section
// that is built but never shown, and the USB scanner hint. Each later section is a band of 73
// points with its content centred in it.

#include "details/LILookupPanes.h"

#include <QAbstractButton>

#include <array>

class LIGrayBoxTextView;
class QLabel;

// Four borderless picture cells in a row, one per kind; a click sends the cell's kind.
class LIKindMatrix : public QWidget {
    Q_OBJECT
public:
    static constexpr int CellSize = 32;
    explicit LIKindMatrix(QWidget *parent = nullptr);
    // The kinds, by class name, in column order.
    static const QStringList &kindClassNames();
    QAbstractButton *cell(int column) const { return m_cells[size_t(column)]; }

signals:
    void kindClicked(const QString &mediaClassName);

private:
    std::array<QAbstractButton *, 4> m_cells{};
};

class LINewItemWizardDetailFieldsHoldingView : public LIAbstractTitleAndCreatorLookupDetailFieldsHoldingView {
    Q_OBJECT
public:
    enum Section { FindByTitle = 0, FindByNumber = 1, ByHand = 2, Camera = 3, Bluetooth = 4, USBScanner = 5 };
    static constexpr int SectionCount = 6;
    static constexpr double BandHeight = 73;

    explicit LINewItemWizardDetailFieldsHoldingView(QWidget *parent = nullptr);
    ~LINewItemWizardDetailFieldsHoldingView() override;

    void awakeFromNib() override;
    bool shouldHideDetailField(const VQDetailFieldDescription *row) const override;
    bool layoutInternalsIgnoreExtraSeparators() const override { return false; }
    void layoutInternalsDetailFieldDescription(VQDetailFieldDescription *row, double possibleTopOfFrame) override;

    // --- Actions ---
    void lookupNumericIdentifier();
    // Runs the kind change on the next pass, once the click has been tracked.
    void changeMediumFromMatrix(const QString &mediaClassName);
    void enterKnownMediumByHand();
    void showISight();

    LIShowMediaControl *findByTitleResultsControl() const { return m_findByTitleResultsControl; }

    // --- What tests and the details view look at ---
    const std::vector<VQDetailFieldDescription *> &detailFieldDescriptionsSet(int section) const
    {
        return m_sets[size_t(section)];
    }
    VQDetailFieldDescription *separatorDetailFieldDescription(int section) const
    {
        return m_separators[size_t(section)];
    }
    VQDetailFieldDescription *numericIdentifierDetailFieldDescription() const { return m_numeric; }
    VQDetailArrowButton *lookupNumericIdentifierButton() const { return m_lookupNumericButton; }
    LIKindMatrix *byHandUnknownMediumMatrix() const { return m_matrix; }
    VQDetailFieldDescription *byHandUnknownMediumMatrixDetailFieldDescription() const { return m_matrixRow; }
    VQDetailFieldDescription *byHandUnknownMediumTextDetailFieldDescription() const { return m_hintRow; }
    VQDetailFieldDescription *byHandKnownMediumDetailFieldDescription() const { return m_knownRow; }
    LIGrayBoxTextView *byHandKnownMediumGrayBoxTextField() const { return m_knownBox; }
    LIGrayBoxTextView *iSightGrayBoxTextView() const { return m_iSightBox; }
    VQDetailFieldDescription *iSightTextDetailFieldDescription() const { return m_iSightRow; }
    LIGrayBoxTextView *bluetoothGrayBoxTextView() const { return m_bluetoothBox; }
    VQDetailFieldDescription *bluetoothTextDetailFieldDescription() const { return m_bluetoothRow; }
    LIGrayBoxTextView *usbGrayBoxTextView() const { return m_usbBox; }
    VQDetailFieldDescription *usbTextDetailFieldDescription() const { return m_usbRow; }
    VQDetailFieldDescription *findByTitleResultsDetailFieldDescription() const { return m_resultsRow; }
    // The camera button while the camera section offers one.
    QAbstractButton *showISightButton() const;
    // Where a section's icon is drawn; empty while the section is not enabled.
    QRect iconFrame(int section) const;
    static QString iconImageName(int section);

    // The button title for a number: "Find by ISBN", "Find by ASIN", "Find by UPC",
    // "Find by EAN" for the first form the number converts to, else "Find by #".
    static QString numericButtonTitleForString(const QString &text);

    bool fieldsAreEnabledForSetIndex(int section) const { return _fieldsAreEnabledForSetIndex(section); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool drawsAlongTheRows() const override { return true; }
    bool event(QEvent *event) override;

private:
    bool _fieldsAreEnabledForSetIndex(int section) const;
    bool _selectedMediumIsUnknown() const;
    void _changeSelectedMediaToClass(const QString &mediaClassName);
    void _updateNumericButton();
    void _updateISightTitleAndButton();
    void _updateUSBTitleAndButton();
    int sectionOfRow(const VQDetailFieldDescription *row) const;
    // The row whose content is centred in the section's band, and its height.
    VQDetailFieldDescription *firstRowOfSection(int section) const;
    double centredHeightOfSection(int section) const;
    VQDetailFieldDescription *addGrayBoxRow(LIGrayBoxTextView *&box, const QString &text);
    void observeDetailsView();

    std::array<std::vector<VQDetailFieldDescription *>, SectionCount> m_sets;
    std::array<VQDetailFieldDescription *, SectionCount> m_separators{};
    std::array<QImage, SectionCount> m_icons;
    VQDetailFieldDescription *m_numeric = nullptr;
    VQDetailArrowButton *m_lookupNumericButton = nullptr;
    LIKindMatrix *m_matrix = nullptr;
    VQDetailFieldDescription *m_matrixRow = nullptr;
    QLabel *m_hint = nullptr;
    VQDetailFieldDescription *m_hintRow = nullptr;
    LIGrayBoxTextView *m_knownBox = nullptr;
    VQDetailFieldDescription *m_knownRow = nullptr;
    LIGrayBoxTextView *m_iSightBox = nullptr;
    VQDetailFieldDescription *m_iSightRow = nullptr;
    LIGrayBoxTextView *m_bluetoothBox = nullptr;
    VQDetailFieldDescription *m_bluetoothRow = nullptr;
    LIGrayBoxTextView *m_usbBox = nullptr;
    VQDetailFieldDescription *m_usbRow = nullptr;
    LIShowMediaControl *m_findByTitleResultsControl = nullptr;
    VQDetailFieldDescription *m_resultsRow = nullptr;
    platform::Observation m_lookupInProgressObservation;
    std::vector<platform::Observation> m_applicationObservations;
};
