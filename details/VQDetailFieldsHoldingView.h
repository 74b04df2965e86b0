#pragma once

// A detail pane: rows of label, value view and action button, laid out top to bottom inside a
// scroll area. Value views bind to the pane's controller; rows with empty values hide outside
// edit mode; any number of relayout requests in one pass of the run loop give one relayout, run
// before the pane is next painted. The rows are children placed with setGeometry (no layouts).

#include "details/VQDetailFieldDescription.h"
#include "platform/foundation/Value.h"

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QScrollArea;

namespace platform {
class ObjectController;
}

// One entry of a label's menu: a plain list that tests read without showing a menu.
struct VQMenuEntry {
    QString title;   // empty for a separator
    QString action;  // the pane's action name
    platform::Value representedObject;
    std::function<void()> run;
    bool isSeparator() const { return title.isEmpty(); }
};

class VQDetailFieldsHoldingView : public QWidget {
    Q_OBJECT
public:
    enum ControlKind { TextField = 0, CheckBox = 1, RatingSlider = 2, PopUpButton = 3 };

    explicit VQDetailFieldsHoldingView(QWidget *parent = nullptr);
    ~VQDetailFieldsHoldingView() override;

    std::shared_ptr<platform::ObjectController> controller() const { return m_controller; }
    void setController(std::shared_ptr<platform::ObjectController> controller);
    // What the value views bind to: "selection.K" of the controller, observed cheaply.
    std::shared_ptr<platform::Object> bindingSource() const;
    // The same, for reading the selection as the bindings do (none without a controller).
    class VQDetailSelectionSource *selectionSource() const { return m_bindingSource.get(); }

    // Creates the empty row list; subclasses call it first, then add their rows.
    virtual void awakeFromNib();

    const std::vector<std::unique_ptr<VQDetailFieldDescription>> &orderedDetailFieldDescriptions() const
    {
        return m_rows;
    }

    // --- Building rows (each appends one row and requests a relayout) -----------------------
    VQDetailFieldDescription *addSeparator();
    VQDetailFieldDescription *addSpace();
    VQDetailFieldDescription *addDetailTextFieldWithModelKey(const QString &key);
    VQDetailFieldDescription *addDetailTextFieldWithModelKey(const QString &key, const QFont *font, bool hasLabel,
                                                             const platform::Dictionary *bindOptions);
    VQDetailFieldDescription *addDetailControlType(int kind, const QString &key, const QFont *font, bool hasLabel,
                                                   const platform::Dictionary *bindOptions);
    // The general form: view becomes the row's value view (the pane takes it as a child).
    VQDetailFieldDescription *addDetailControlView(QWidget *view, const QString &key, const QFont *font, bool hasLabel,
                                                   const platform::Dictionary *bindOptions, bool bindToValue);

    // A nil format: the user's short date format; natural language allowed in both.
    void setDateFormat(const QString &format, VQDetailFieldDescription *row);

    // --- Relayout ---------------------------------------------------------------------------
    void relayoutOrderedDetailFieldsOnce();
    void relayoutOrderedDetailFields();
    bool needsRelayout() const { return m_needRelayout; }
    // How many relayouts ran (a measure for benchmarks and tests).
    int relayoutCount() const { return m_relayoutCount; }
    // The field after view in Tab order (the loop closes); null when view is not shown.
    QWidget *nextKeyView(QWidget *view) const;
    QWidget *previousKeyView(QWidget *view) const;

    // --- Editing frame ----------------------------------------------------------------------
    QRect currentlyEditingTextFrame() const { return m_editingFrame; }
    // A detail text field started editing / its frame changed / editing ended.
    void textFieldEditorDidSelect(QWidget *field);
    void controlTextDidEndEditing(QWidget *field);

    // --- Hooks ------------------------------------------------------------------------------
    virtual bool isEditing() const { return true; }
    virtual bool shouldHideDetailField(const VQDetailFieldDescription *row) const { return false; }
    virtual bool layoutInternalsIgnoreExtraSeparators() const { return true; }
    // Called while measuring: once with nullptr and 0, then per row with a value view.
    virtual void layoutInternalsDetailFieldDescription(VQDetailFieldDescription *row, double possibleTopOfFrame) {}
    virtual bool hasPopUpMenuForKeyPath(const QString &keyPath) const { return false; }
    virtual std::vector<VQMenuEntry> popUpMenuForKeyPath(const QString &keyPath) const { return {}; }
    virtual QColor backgroundColor() const { return Qt::white; }
    // The pane draws more than its background and hover highlight where the rows are, so every
    // relayout repaints it whole.
    virtual bool drawsAlongTheRows() const { return false; }
    virtual QString keyPathForModelKey(const QString &key) const;
    // The texts the rows take from the items' class.
    virtual QString humanReadableNameForKey(const QString &key) const;
    virtual QString humanReadableNullStringForKey(const QString &key) const;
    virtual QString humanReadableMultipleValuesStringForKey(const QString &key) const;

    static QFont defaultFont();
    // The scroll area this pane is the document of (none outside one).
    QScrollArea *enclosingScrollArea() const;
    // The nearest enclosing pane of a widget.
    static VQDetailFieldsHoldingView *enclosingDetailFieldsHoldingView(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VQDetailFieldDescription *appendRow(std::unique_ptr<VQDetailFieldDescription> row);
    QSize contentSize(bool withScroller) const;
    bool canBeEditedNow(const VQDetailFieldDescription &row, bool editing) const;
    void setEditingFrameFromView(QWidget *view);
    void setEditingFrame(QRect frame);
    void drawHighlight(QPainter &painter, const VQDetailFieldDescription &row) const;

    std::shared_ptr<platform::ObjectController> m_controller;
    std::shared_ptr<class VQDetailSelectionSource> m_bindingSource;
    std::vector<std::unique_ptr<VQDetailFieldDescription>> m_rows;
    QHash<QWidget *, QPointer<QWidget>> m_nextKeyView;
    QRect m_editingFrame;
    QPointer<QWidget> m_editedField;
    QPointer<QWidget> m_filteredWindow;
    bool m_inRelayout = false;
    bool m_needRelayout = false;
    // A paint ran while a relayout was due and drew the background only.
    bool m_paintedWhileDue = false;
    // Where the hover highlight was drawn since the last relayout.
    QRegion m_highlightDrawn;
    int m_relayoutCount = 0;
};

// Commits the edit in the window (the field editor's text through its binding). Answers false,
// keeping the editor open with the formatter's message, when the value was refused.
bool VQEndEditing(QWidget *window);
