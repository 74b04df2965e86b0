// The first pass's rules on tables, and the geometry of a laid-out pane with fake value views.

#include "details/VQDetailControls.h"
#include "details/VQDetailFieldsHoldingView.h"
#include "details/VQDetailRelayout.h"
#include "model/LIMedia.h"
#include "platform/foundation/RunLoop.h"

#include <QScrollArea>
#include <QSet>
#include <QScrollBar>
#include <QStyle>

#include <gtest/gtest.h>

using platform::Value;
using vqdetail::Pass1Row;
using vqdetail::RowType;

namespace {

// Everything but the value keeps the defaults of Pass1Row, so a case spells out only what it is
// about.
Pass1Row field(Value v)
{
    Pass1Row r;
    r.value = std::move(v);
    return r;
}
// The flag is what lets the first pass treat NO as an empty value; the table below expects such a
// row to hide outside edit mode, while YES shows.
Pass1Row checkBox(bool on)
{
    Pass1Row r = field(Value(on));
    r.valueViewIsCheckBox = true;
    return r;
}
// With the default of 0 a separator at the top is dropped; the table expects one with 61 to stay
// there.
Pass1Row separator(unsigned minTop = 0)
{
    Pass1Row r;
    r.type = RowType::Separator;
    r.minimumDistanceFromTop = minTop;
    return r;
}
Pass1Row space()
{
    Pass1Row r;
    r.type = RowType::Space;
    return r;
}
const Value a(QStringLiteral("a")), b(QStringLiteral("b"));

}  // namespace

TEST(DetailPass1, WhichRowsShow)
{
    Pass1Row always = field(Value());
    always.alwaysShowEvenIfNULL = true;
    Pass1Row hidesIfNull = field(Value());
    hidesIfNull.hideIfValueIsNULL = 1;
    // The row has a value, so nothing but the hook can be the reason that it hides.
    Pass1Row hooked = field(a);
    hooked.shouldHide = true;
    struct Case {
        const char *name;
        std::vector<Pass1Row> rows;
        bool editing;
        std::vector<int> shown;
    };
    // The expected lists hold indexes into the case's rows, in row order. For the separators
    // around an empty field, row 2 hides, rows 1 and 3 then meet, and the first of them stands for
    // both: 0, 1, 4. Edit mode brings back rows with no value or null, but not those with an empty
    // string, a not-applicable or a no-selection marker.
    const std::vector<Case> cases = {
        {"empty rows hide outside edit mode", {field(Value()), field(a), field(Value::null())}, false, {1}},
        {"empty rows show in edit mode", {field(Value()), field(a), field(Value::null())}, true, {0, 1, 2}},
        {"an empty string hides even in edit mode", {field(Value(QStringLiteral(""))), field(a)}, true, {1}},
        {"not applicable hides in edit mode", {field(Value::notApplicable()), field(Value::noSelection())}, true, {}},
        {"a check box at NO is empty", {checkBox(false), checkBox(true)}, false, {1}},
        {"a check box at NO shows in edit mode", {checkBox(false)}, true, {0}},
        {"always shown", {always}, false, {0}},
        {"hideIfValueIsNULL wins over edit mode", {hidesIfNull}, true, {}},
        {"the hook hides a full row", {hooked, field(b)}, true, {1}},
        {"separators around empty fields show as one",
         {field(a), separator(), field(Value()), separator(), field(b)},
         false,
         {0, 1, 4}},
        {"a space then a separator shows the separator", {field(a), space(), separator(), field(b)}, false, {0, 2, 3}},
        {"a separator then a space keeps the separator", {field(a), separator(), space(), field(b)}, false, {0, 1, 3}},
        {"no trailing separator", {field(a), separator(), space()}, false, {0}},
        {"no leading separator", {separator(), space(), field(a)}, false, {2}},
        {"a leading separator with a minimum distance", {separator(61), field(a)}, false, {0, 1}},
        {"multiple values show", {field(Value::multipleValues())}, false, {0}},
        {"an all-empty pane shows nothing",
         {separator(), field(Value()), space(), field(Value()), separator()},
         false,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument turns on the collapsing of separators and spaces; the next test passes
        // false for it.
        EXPECT_EQ(vqdetail::pass1(c.rows, c.editing, true).shownRows, c.shown);
    }
}

TEST(DetailPass1, SeparatorsStandAsTheyAreWhenNotCollapsed)
{
    // Only the empty field at index 1 goes. The leading separator stays, and so do the space and
    // the separator that now follow it directly.
    const std::vector<Pass1Row> rows = {separator(), field(Value()), space(), separator(), field(a)};
    EXPECT_EQ(vqdetail::pass1(rows, false, false).shownRows, (std::vector<int>{0, 2, 3, 4}));
}

TEST(DetailPass1, ActionButtonsOfEmptyFields)
{
    // An always-shown empty text field: its button shows, enabled only in edit mode with text.
    Pass1Row r = field(Value());
    // This flag keeps the row, and with it button 0, on show in all three cases, so only the
    // enabled state varies.
    r.alwaysShowEvenIfNULL = true;
    r.button = 0;
    r.valueViewIsTextField = true;
    // This row has no such flag: it shows in edit mode only, and its button 1 must come and go
    // with it.
    Pass1Row hidden = field(Value());
    hidden.button = 1;
    struct Case {
        bool editing, textEmpty;
        bool enabled;
    };
    for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        // The row is copied into the list passed to the first pass, so the flag has to be set
        // before the call.
        r.textIsEmpty = c.textEmpty;
        const auto out = vqdetail::pass1({r, hidden}, c.editing, true);
        EXPECT_EQ(out.shownButtons.count(0), 1u);
        EXPECT_EQ(out.enabledButtons.count(0), c.enabled ? 1u : 0u) << c.editing << c.textEmpty;
        EXPECT_EQ(out.shownButtons.count(1), c.editing ? 1u : 0u);
    }
    // A button shared by two rows is enabled when either row enables it.
    Pass1Row full = field(a);
    // The last loop case left r with text, and outside edit mode that alone does not enable button
    // 0, as the first case showed. The enabling must therefore come from this row.
    full.button = 0;
    const auto out = vqdetail::pass1({r, full}, false, true);
    EXPECT_EQ(out.enabledButtons.count(0), 1u);
}

// --- Geometry ------------------------------------------------------------------------------------

namespace {

// A fixed-size value view that records the widths it is given.
class FakeValueView : public QWidget, public VQDetailValueView {
public:
    // The size given here is what the pane measures; a row's height in the tests below is this
    // view's height.
    FakeValueView(int w, int h) { resize(w, h); }
    bool isControl() const override { return false; }
    bool implementsSetMaximumWidth() const override { return true; }
    // Takes note of the width but does not resize, so the row heights in the tests' sums stay as
    // given. The name hides QWidget's own setMaximumWidth(int) for calls through this class.
    void setMaximumWidth(double width) override { lastMaximumWidth = width; }
    // No real width is negative, so -1 means that the pane has not given one yet.
    double lastMaximumWidth = -1;
};

// A pane whose hook hides the rows of chosen key paths.
class HidingPane : public VQDetailFieldsHoldingView {
public:
    // The comparison is with the full key path: a row added with the key genre is found as
    // selection.genre.
    bool shouldHideDetailField(const VQDetailFieldDescription *row) const override
    {
        return hidden.contains(row->keyPath());
    }
    // A change here has no effect on the rows until the next relayout asks the hook again.
    QSet<QString> hidden;
};

class DetailGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        // The pane sets its own size when it lays out its rows; a resizable widget would be
        // stretched by the scroll area instead, and the size checks would measure that.
        scroll.setWidgetResizable(false);
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without a frame the viewport is as large as the scroll area, so the tests can reckon
        // with the size they set, such as 300.
        scroll.setFrameShape(QFrame::NoFrame);
        pane = new HidingPane;
        pane->awakeFromNib();
        // The scroll area takes ownership of the pane here, which is why the fixture holds a plain
        // pointer and never deletes it.
        scroll.setWidget(pane);
    }
    // The label width counts only when a label is asked for. It is set before the layout, which
    // has to line up labels of different widths.
    FakeValueView *addRow(const QString &key, bool label, int labelWidth = 0, int h = 20)
    {
        auto *v = new FakeValueView(50, h);
        VQDetailFieldDescription *row = pane->addDetailControlView(v, key, nullptr, label, nullptr, false);
        if (label)
            row->labelTextField()->resize(labelWidth, 14);
        return v;
    }
    // Shows the area first so that its viewport has its final size, then lays out at once rather
    // than by request, so positions can be read on return.
    void layOut()
    {
        scroll.show();
        pane->relayoutOrderedDetailFields();
    }
    QScrollArea scroll;
    HidingPane *pane = nullptr;
};

}  // namespace

TEST_F(DetailGeometry, LabelsEndAtTheColumnAndValuesStartTwoPointsRight)
{
    scroll.resize(300, 400);
    FakeValueView *v1 = addRow(QStringLiteral("publisher"), true, 40);
    FakeValueView *v2 = addRow(QStringLiteral("genre"), true, 57);
    layOut();
    const auto &rows = pane->orderedDetailFieldDescriptions();
    // QRect::right() is the last column inside the rectangle, hence the 1. The wider label, 57,
    // reaches from the margin at 12 to 69; the one of 40 must start at 29 to end there too.
    EXPECT_EQ(rows[0]->labelTextField()->geometry().right() + 1, 69);
    EXPECT_EQ(rows[1]->labelTextField()->geometry().right() + 1, 69);
    EXPECT_EQ(v1->x(), 71);
    EXPECT_EQ(v2->x(), 71);
    EXPECT_EQ(v1->y(), 12);
    // The top margin of 12, the first row's height of 20 and the gap of 4 put the second row at
    // 36.
    EXPECT_EQ(v2->y(), 12 + 20 + 4);
    // What is left between the value's start at 71 and the right margin of 12: 217.
    EXPECT_EQ(v1->lastMaximumWidth, 300 - 71 - 12);
}

TEST_F(DetailGeometry, WithoutLabelsValuesStartAtTheMargin)
{
    scroll.resize(300, 400);
    FakeValueView *v = addRow(QStringLiteral("title"), false);
    pane->addSpace();
    FakeValueView *w = addRow(QStringLiteral("notes"), false);
    layOut();
    EXPECT_EQ(v->x(), 12);
    // The space adds 14 to the usual step from row to row: 12 + 20 + 4 + 14 = 50.
    EXPECT_EQ(w->pos(), QPoint(12, 12 + 20 + 4 + 14));
}

TEST_F(DetailGeometry, JustFittingRowsGetNoScrollerOneMoreMeasuresAgainNarrower)
{
    // 5 rows of 20 with gaps of 4: 12 + 100 + 16 + 12 = 140.
    scroll.resize(300, 140);
    for (int i = 0; i < 5; ++i)
        addRow(QStringLiteral("title"), false);
    layOut();
    // This is the viewport's size as if no scroll bar were shown, so it stays the right base for
    // the sums after the bar appears.
    const int full = scroll.maximumViewportSize().width();
    EXPECT_EQ(pane->width(), full);
    EXPECT_EQ(pane->height(), 140);
    // A sixth row adds 20 and a gap of 4, so the content needs 164 in a view of 140 and a vertical
    // bar must come.
    FakeValueView *extra = addRow(QStringLiteral("title"), false);
    pane->relayoutOrderedDetailFields();
    // The bar's width depends on the style in use, so it is asked for rather than written down.
    const int bar = scroll.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll.verticalScrollBar());
    EXPECT_EQ(pane->width(), full - bar);
    // The view keeps the last width it was given. That it is the narrower one, less the two
    // margins of 12, shows that the rows were measured again after the bar took its share.
    EXPECT_EQ(extra->lastMaximumWidth, full - bar - 24);
    EXPECT_EQ(pane->height(), 140 + 24);
}

TEST_F(DetailGeometry, RequestsCoalesceIntoOneRelayoutBeforePainting)
{
    scroll.resize(300, 200);
    addRow(QStringLiteral("title"), false);
    layOut();
    // The layout above has already been counted, so the check is on the increase.
    const int before = pane->relayoutCount();
    for (int i = 0; i < 5; ++i)
        pane->relayoutOrderedDetailFieldsOnce();
    // The five requests have only marked the pane so far; the work waits for the run loop.
    EXPECT_TRUE(pane->needsRelayout());
    platform::RunLoop::main().runPending();
    EXPECT_EQ(pane->relayoutCount(), before + 1);
    EXPECT_FALSE(pane->needsRelayout());
}

TEST_F(DetailGeometry, TabCyclesThroughShownFieldsOnly)
{
    scroll.resize(300, 400);
    FakeValueView *v1 = addRow(QStringLiteral("title"), false);
    FakeValueView *v2 = addRow(QStringLiteral("genre"), false);
    FakeValueView *v3 = addRow(QStringLiteral("notes"), false);
    layOut();
    EXPECT_EQ(pane->nextKeyView(v1), v2);
    EXPECT_EQ(pane->nextKeyView(v3), v1);
    EXPECT_EQ(pane->previousKeyView(v1), v3);
    // Hiding the middle row must close the ring around it: the first field leads to the third, and
    // the third still wraps to the first.
    pane->hidden.insert(QStringLiteral("selection.genre"));
    pane->relayoutOrderedDetailFields();
    EXPECT_EQ(pane->nextKeyView(v1), v3);
    EXPECT_EQ(pane->nextKeyView(v3), v1);
    EXPECT_EQ(pane->nextKeyView(v2), nullptr);
    // A hidden row's view is moved far outside the pane, and the line above shows that it has no
    // successor in the tab order either.
    EXPECT_EQ(v2->pos(), QPoint(-10000000, -10000000));
}
