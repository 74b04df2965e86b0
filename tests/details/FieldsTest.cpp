// The self-sizing text field, its editor and size cache, the rating control and the base of
// self-binding controls.

#include "PaneFixture.h"

#include "details/VQDetailControls.h"

#include <QPainter>
#include <QTextCursor>

using platform::Value;

TEST_F(PaneFixture, TypingGrowsTheFieldAndMovesTheRowsBelow)
{
    auto a = item(QStringLiteral("Short"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *publisher = field(pane, QStringLiteral("selection.publisher"));
    VQDetailTextField *below = field(pane, QStringLiteral("selection.publishDate"));
    const int h0 = publisher->height(), y0 = below->y();
    vltest::inPass([&] {
        publisher->beginEditing();
        publisher->fieldEditor()->insertPlainText(QString(40, QLatin1Char('w')) + QStringLiteral(" ")
                                                  + QString(40, QLatin1Char('m')));
    });
    flush(pane);
    EXPECT_GT(publisher->height(), h0 * 2);
    EXPECT_EQ(below->y() - y0, publisher->height() - h0);
    EXPECT_EQ(publisher->fieldEditor()->geometry(), publisher->rect());
    // The editing frame follows the grown field, one point out and two up and down.
    EXPECT_EQ(pane->currentlyEditingTextFrame(), publisher->geometry().adjusted(-1, -2, 1, 2));
    // Deleting shrinks it again.
    vltest::inPass([&] { publisher->fieldEditor()->clear(); });
    flush(pane);
    EXPECT_EQ(below->y(), y0 + publisher->height() - h0);
    EXPECT_TRUE(publisher->fieldEditor()->showsPlaceholder());
    vltest::inPass([&] { EXPECT_TRUE(VQEndEditing(pane->window())); });
    EXPECT_TRUE(pane->currentlyEditingTextFrame().isEmpty());
}

TEST_F(PaneFixture, HeightsAreCachedForOneItemAndOwnKeysOnly)
{
    auto a = item(QStringLiteral("Cached title")), b = item(QStringLiteral("Other"));
    a->takeStoredValueForKey(Value(QStringLiteral("Publisher of A")), QStringLiteral("publisher"));
    select({a});
    lend(a, "lee");
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *publisher = field(pane, QStringLiteral("selection.publisher"));
    const unsigned width = unsigned(publisher->maximumWidth());
    EXPECT_GE(a->sizeForAttributeName(QStringLiteral("publisher"), width).height(), 0.1);
    EXPECT_EQ(a->sizeForAttributeName(QStringLiteral("publisher"), width).height(), publisher->height());
    // Several items: nothing read or stored.
    select({a, b});
    flush(pane);
    EXPECT_LT(b->sizeForAttributeName(QStringLiteral("title"), width).height(), 0.1);
    // A key path into another object is never cached.
    select({a});
    auto *checkout = makePane<LICheckoutDetailFieldsHoldingView>();
    EXPECT_TRUE(isShown(checkout, QStringLiteral("selection.loan.notes")));
    EXPECT_LT(a->sizeForAttributeName(QStringLiteral("loan.notes"),
                                      unsigned(field(checkout, QStringLiteral("selection.loan.notes"))->maximumWidth()))
                  .height(),
              0.1);
}

TEST(DetailFields, EmptyFieldsMeasureThePlaceholderOrTakeTheFullWidth)
{
    VQDetailTextField f;
    f.resize(1, 1);
    f.setMaximumWidth(1);  // no usable width yet: nothing happens
    EXPECT_EQ(f.size(), QSize(1, 1));
    f.setMaximumWidth(200);
    EXPECT_EQ(f.width(), 200);  // one space at the full width
    f.setWorkAroundLazyBindingPlaceholderString(QStringLiteral("No Publisher"));
    f.resizeFrameVerticallyToFit();
    EXPECT_LT(f.width(), 200);
    EXPECT_GT(f.width(), 20);
}

TEST(DetailFields, RatingClicksGiveWholeStars)
{
    struct Case {
        double x;
        int stars;
    };
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{5, 0}, Case{7, 1}, Case{30, 3}, Case{59, 5}, Case{80, 5}})
        EXPECT_EQ(VQDetailRatingSlider::ratingForClick(c.x, 60), c.stars) << c.x;
    QImage img(60, 11, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    VQDetailRatingSlider::drawStars(p, QRectF(0, 0, 60, 11), 3);
    p.end();
    const QColor full = img.pixelColor(6 + 2 * 12, 6), empty = img.pixelColor(6 + 3 * 12, 6);
    EXPECT_LT(full.lightness(), empty.lightness());
}

TEST_F(PaneFixture, ASelfBindingControlWritesOnlyWhatTheUserSets)
{
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B"));
    a->takeStoredValueForKey(Value(QStringLiteral("one")), QStringLiteral("genre"));
    b->takeStoredValueForKey(Value(QStringLiteral("two")), QStringLiteral("genre"));
    select({a, b});
    struct Recording : VQObjectValueBindingControl {
        void setObjectValue(const Value &v) override
        {
            seen.push_back(v);
            VQObjectValueBindingControl::setObjectValue(v);
        }
        std::vector<Value> seen;
    } control;
    undo->removeAllActions();
    control.bindValue(controller, QStringLiteral("selection.genre"));
    ASSERT_EQ(control.seen.size(), 1u);
    EXPECT_EQ(control.seen[0].type(), Value::Type::MultipleValues);
    EXPECT_EQ(a->valueForKey("genre").toString(), QStringLiteral("one"));
    EXPECT_FALSE(undo->canUndo());
    vltest::inPass([&] { control.setObjectValue(Value(QStringLiteral("both"))); });
    EXPECT_EQ(b->valueForKey("genre").toString(), QStringLiteral("both"));
    control.unbindValue();
}
