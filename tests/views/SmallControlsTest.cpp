/*
 * Checks small painted widgets in three ways: whole scenes against stored pictures, geometry
 * against numbers worked out anew from font metrics and image sizes, and state after mouse, key
 * and notification events sent by hand. The picture comparison has external linkage in its own
 * namespace, while the other helpers and the tests stay in unnamed ones. The scenes come from
 * tablescenes, which paints into images. The search field is the exception: it is shown in real
 * windows and read back from the screen, so it needs window activation and focus to work.
 */
#include "tools/table-fixtures/TableScenes.h"

#include "platform/appkit/Images.h"
#include "platform/appkit/Drawing.h"
#include "platform/foundation/ClassDescriptor.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "views/SmallControls.h"

#include "support/TestClock.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes the largest of the four differences rather than their sum or mean, so a shift of 9 in red
// alone gives 9 and is not hidden by three equal channels. Alpha counts like a colour.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

namespace tablepictures {

// Text as an ink mask (at most 2 % of its area differing) and everything else within 8 per
// channel with at most 1 % of the pixels beyond (antialiased edges and rotated text).
void expectLike(const QImage &actualIn, const QImage &expectedIn, int inkBelow)
{
    // Both pictures go to one format first, so that the same colour reads as the same QRgb
    // whatever format the file was loaded in.
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    // Unequal sizes end the comparison here, because the loops below read both pictures by the
    // first one's bounds. The assertion returns from this function only; the caller goes on with
    // its next scene.
    ASSERT_EQ(actual.size(), expected.size());
    int beyond = 0, inkArea = 0, inkDiffering = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // With inkBelow at 0 or less there is no mask and every pixel goes to the colour
            // comparison.
            if (inkBelow > 0) {
                const bool ia = qGray(a) < inkBelow, ie = qGray(e) < inkBelow;
                // The ink area is the union of both masks. A pixel dark in either picture is
                // judged by the mask alone and skips the colour comparison, so a glyph's exact
                // shade does not matter, only whether it is darker than inkBelow.
                inkArea += (ia || ie) ? 1 : 0;
                inkDiffering += ia != ie ? 1 : 0;
                if (ia || ie)
                    continue;
            }
            beyond += channelDistance(a, e) > 8 ? 1 : 0;
        }
    // Integer division: a picture of 150 × 22 has 3300 pixels and may have 33 beyond, one of fewer
    // than 100 pixels none.
    EXPECT_LE(beyond, actual.width() * actual.height() / 100);
    // Also rounded down: 120 ink pixels allow 2 to differ, 49 allow none.
    if (inkBelow > 0)
        EXPECT_LE(inkDiffering, inkArea / 50) << inkDiffering << " of " << inkArea << " ink pixels differ";
}

}  // namespace tablepictures

namespace {

TEST(SmallControlPictures, ScenesLookLikeTheirReferences)
{
    const QDir fixtures(QStringLiteral(VL_FIXTURES_DIR "/views"));
    for (const tablescenes::Scene &scene : tablescenes::scenes()) {
        SCOPED_TRACE(scene.file);
        const QImage expected(fixtures.filePath(QString::fromLatin1(scene.file)));
        // A null image means the reference could not be loaded. This ends the whole test, while a
        // scene that merely looks different is reported and the loop continues.
        ASSERT_FALSE(expected.isNull());
        tablepictures::expectLike(scene.draw(), expected, scene.inkBelow);
    }
}

TEST(SmallControlPictures, EveryPictureTheControlsNameExists)
{
    for (const char *name :
         {"action", "normalCheckoutArrow", "popUpArrows", "popUpArrowsHighlighted", "arrow", "arrowover", "vqslogo"})
        EXPECT_TRUE(platform::Images::exists(QString::fromLatin1(name))) << name;
}

// --- The loan ribbon ------------------------------------------------------------------------

class RibbonLoan : public platform::Object {
    // A key-value object with one property, the source the badge is bound to below.
    VQ_OBJECT(RibbonLoan, platform::Object, platform::ClassDescriptor)
public:
    platform::Value loanDueDate() const { return m_due; }
    void setLoanDueDate(platform::Value v) { m_due = std::move(v); }
    static void declareKeys(platform::KeyTable<RibbonLoan> &keys)
    {
        keys.property("loanDueDate", &RibbonLoan::loanDueDate, &RibbonLoan::setLoanDueDate);
    }
    // Writes through the key instead of calling the setter. The binding test makes its changes
    // this way once the badge is bound, and calls the setter directly only before that.
    void setDue(const platform::Value &v) { setValueForKey(v, QStringLiteral("loanDueDate")); }

private:
    platform::Value m_due;
};

}  // namespace

// Stands outside the unnamed namespace; the class name is still found, since an unnamed
// namespace's members are visible in the rest of this file.
VQ_DEFINE_CLASS(RibbonLoan)

namespace {

TEST(LoanRibbon, DayRule)
{
    // All dates are taken relative to the run loop's clock, in seconds, so 86400 is one day.
    const double now = platform::RunLoop::main().now();
    // shown tells whether the badge keeps a date, late whether that date lies on an earlier day.
    // Due today is still on time; now − 86400 is the first late case. A string spelled like a date
    // is no date value and leaves the badge as empty as no value at all.
    struct Case {
        const char *name;
        platform::Value value;
        bool shown, late;
    } cases[] = {
        {"due today", platform::Value::date(now), true, false},
        {"due tomorrow", platform::Value::date(now + 86400), true, false},
        {"due yesterday", platform::Value::date(now - 86400), true, true},
        {"not a date", platform::Value(QStringLiteral("2026-06-01")), false, false},
        {"nothing", platform::Value(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new badge for each case, so no date is left over from the one before.
        LIOutBadgeView badge;
        badge.setDueDate(c.value);
        EXPECT_EQ(badge.dueDate().has_value(), c.shown);
        EXPECT_EQ(badge.isLate(), c.late);
    }
}

TEST(LoanRibbon, BindingFollowsTheDayAndIsTransparentToTheMouse)
{
    auto loan = std::make_shared<RibbonLoan>();
    const double now = platform::RunLoop::main().now();
    loan->setLoanDueDate(platform::Value::date(now));
    LIOutBadgeView badge;
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
    badge.bind(QStringLiteral("value"), loan, QStringLiteral("loanDueDate"));  // ignored
    // The badge is still empty after the first bind, so the date asserted next can only have come
    // through the "dueDate" binding.
    EXPECT_FALSE(badge.dueDate());
    badge.bind(QStringLiteral("dueDate"), loan, QStringLiteral("loanDueDate"));
    ASSERT_TRUE(badge.dueDate());
    // Binding may itself redraw, so later counts are compared with this one. An hour more must
    // leave the day, and so the count, unchanged; the clock has to stand at least an hour before
    // midnight for that.
    const int redraws = badge.redrawCount();

    loan->setDue(platform::Value::date(now + 3600));  // same day, another time
    EXPECT_EQ(badge.redrawCount(), redraws);
    loan->setDue(platform::Value::date(now - 86400));
    // Exactly one redraw for a change of day, not one for the date and another for the lateness.
    EXPECT_EQ(badge.redrawCount(), redraws + 1);
    EXPECT_TRUE(badge.isLate());

    // Unbinding also clears the date it had brought, and the write after it no longer reaches the
    // badge.
    badge.unbind(QStringLiteral("dueDate"));
    EXPECT_FALSE(badge.dueDate());
    loan->setDue(platform::Value::date(now));
    EXPECT_FALSE(badge.dueDate());
}

TEST(LoanRibbon, OutAndLateDrawTheirColoursAcrossTheCentre)
{
    for (bool late : {false, true}) {
        const QImage image = tablescenes::ribbon(late);
        // The band crosses the middle column: it is the ribbon's colour there somewhere.
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y) {
            const QColor c = image.pixelColor(image.width() / 2, y);
            // Both colours need strong red and almost no blue; green tells them apart. Above 190
            // is the yellowish "out" band, below 20 the red "late" one, and a value between fits
            // neither.
            found = c.red() > 240 && c.blue() < 20 && (late ? c.green() < 20 : c.green() > 190);
        }
        EXPECT_TRUE(found) << (late ? "late" : "out");
    }
}

// --- Grey box, checkout, country picker -------------------------------------------------------

TEST(GrayBoxText, SizesToTheTextPlusTwelve)
{
    LIGrayBoxTextView view;
    view.setStringValue(QStringLiteral("Hold the barcode up to the camera"));
    // Measured with the font the view is expected to use; another font or size here would give
    // another box.
    const QSizeF text = QFontMetricsF(platform::helveticaFont(10)).size(0, view.stringValue());
    // The 12 is added before rounding up: a text 160.3 wide gives 172.3 and so a width of 173.
    EXPECT_EQ(view.width(), int(std::ceil(text.width() + 12)));
    EXPECT_EQ(view.height(), int(std::ceil(text.height() + 12)));
}

TEST(CheckoutPopUp, ArrowFollowsAShortTitleAndEndsTheRoomOfALongOne)
{
    LICheckoutPopUpButton button;
    QFont f = QApplication::font();
    // A fixed pixel size, set on the font given to the button and used for the metrics here, so
    // both measure the title alike.
    f.setPixelSize(13);
    button.setFont(f);
    button.resize(120, 22);
    const QImage arrow = platform::Images::named(QStringLiteral("normalCheckoutArrow"));
    const QFontMetricsF fm(f);
    // The room for the title is what the margins and the arrow leave: with an arrow 9 wide, 120 −
    // 14 − 9 = 97.
    const double room = std::floor(120 - 14 - arrow.width());

    button.addItem(QStringLiteral("Lend"));
    auto g = button.geometry();
    // Left margin 10, then the title's advance, then a gap of 4. The title rectangle keeps the
    // full room even though the text is shorter.
    EXPECT_DOUBLE_EQ(g.arrow.x(), 10 + fm.horizontalAdvance(QStringLiteral("Lend")) + 4);
    EXPECT_DOUBLE_EQ(g.title.width(), room);
    EXPECT_EQ(g.shownTitle, QStringLiteral("Lend"));
    // The arrow's y is its lower edge: the centred top, 1 further down, plus its own height. An
    // arrow 6 high gives 8 + 1 + 6 = 15.
    EXPECT_DOUBLE_EQ(g.arrow.y(), (22 - arrow.height()) / 2.0 + 1 + arrow.height());

    button.setItemText(0, QStringLiteral("Check out to a borrower with a long name"));
    g = button.geometry();
    // A title too long ends at the full room and the arrow stands directly there, without the gap
    // of 4.
    EXPECT_DOUBLE_EQ(g.arrow.x(), 10 + room);
    EXPECT_TRUE(g.shownTitle.endsWith(QChar(0x2026)));

    // 10 − 14 less the arrow's width is negative; the title's width stops at zero.
    button.resize(10, 22);  // no room at all
    EXPECT_DOUBLE_EQ(button.geometry().title.width(), 0);
}

TEST(CountryPicker, GeometryHoverAndACutTitle)
{
    LICountryPickerPopUpButton button;
    button.addItem(QStringLiteral("Japan"));
    button.resize(200, 22);
    const QRectF bounds(0, 0, 200, 22);
    const QImage arrows = platform::Images::named(QStringLiteral("popUpArrows"));
    const QRectF t = button.titleRectForBounds(bounds);
    // The title rectangle is 4 wider than the text it holds.
    EXPECT_DOUBLE_EQ(t.width(), QFontMetricsF(button.font()).horizontalAdvance(QStringLiteral("Japan")) + 4);
    const QRectF pill = button.backgroundRectForBounds(bounds);
    EXPECT_DOUBLE_EQ(pill.width(), t.right() + arrows.width() + 14);
    // The arrows end 10 before the pill's right edge, at a whole pixel. Of the 14 added to the
    // pill's width, 4 are thus left between title and arrows, before rounding.
    EXPECT_DOUBLE_EQ(button.arrowOriginForBounds(bounds).x(), std::round(pill.width() - arrows.width() - 10));

    EXPECT_FALSE(button.mouseIsOver());
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 10), QPointF(30, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the hover state can be read on the next line without running
    // the event loop.
    QApplication::sendEvent(&button, &move);
    EXPECT_TRUE(button.mouseIsOver());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.mouseIsOver());

    // Too wide: cut so that the pill and its arrow end inside the bounds.
    button.setItemText(0, QStringLiteral("The United Kingdom of Great Britain and Northern Ireland"));
    // The small allowance only takes up floating-point rounding in the sum of the widths.
    EXPECT_LE(button.backgroundRectForBounds(bounds).right(), bounds.right() + 1e-9);
    EXPECT_TRUE(button.shownTitle(bounds).endsWith(QChar(0x2026)));
}

TEST(CountryPicker, DisabledDrawsNoArrowAndNoPill)
{
    // The arrow area of the disabled picture shows only the background.
    LICountryPickerPopUpButton probe;
    // The arrow's place follows from the title and the size, so the probe has to match what the
    // country scene draws for this rectangle to lie over its arrow.
    probe.addItem(QStringLiteral("Germany"));
    probe.resize(150, 22);
    const QRectF arrowArea(probe.arrowOriginForBounds(QRectF(0, 0, 150, 22)),
                           QSizeF(platform::Images::named(QStringLiteral("popUpArrows")).size()));
    const QImage disabled = tablescenes::country(false, false);
    const QImage enabled = tablescenes::country(false, true);
    int disabledInk = 0, enabledInk = 0;
    for (int y = int(arrowArea.top()); y < int(arrowArea.bottom()); ++y)
        for (int x = int(arrowArea.left()); x < int(arrowArea.right()); ++x) {
            // Counts each pixel that differs from the background grey, 220 in all channels; the
            // comparison adds 0 or 1.
            disabledInk += disabled.pixelColor(x, y) != QColor(220, 220, 220);
            enabledInk += enabled.pixelColor(x, y) != QColor(220, 220, 220);
        }
    EXPECT_EQ(disabledInk, 0);
    // Guards the zero above: if the rectangle lay beside the control, the enabled picture would
    // show no ink there either.
    EXPECT_GT(enabledInk, 5);
}

// --- Menu button ------------------------------------------------------------------------------

class RecordingMenuButton : public MenuButton {
public:
    // One entry for each opening, so its size also tells how often the menu was shown.
    std::vector<bool> highlightedWhileOpen;
    QStringList titlesWhenOpened;
    // Returns at once where a real menu would wait for a choice, and notes the state at the moment
    // of opening. Titles are appended, so they have to be cleared between two openings.
    void execMenu(QMenu *menu, const QPoint &) override
    {
        highlightedWhileOpen.push_back(isHighlighted());
        for (QAction *a : menu->actions())
            titlesWhenOpened << a->text();
    }
};

TEST(MenuButtonTest, PostsBeforeTheMenuOpensAndHighlightsWhileOpen)
{
    RecordingMenuButton button;
    QMenu menu;
    button.setMenu(&menu);
    button.resize(32, 22);
    // The menu is empty until this observer fills it. A title recorded at opening therefore proves
    // that the notification was posted, and handled, before the menu was shown.
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        LIPopUpButtonWillPopUpNotification, &button, [&](const platform::Notification &) {
            menu.clear();
            menu.addAction(QStringLiteral("Check In"));
        });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(button.highlightedWhileOpen.size(), 1u);
    EXPECT_TRUE(button.highlightedWhileOpen[0]);
    EXPECT_EQ(button.titlesWhenOpened, QStringList{QStringLiteral("Check In")});
    // The highlight ends with execMenu, not with some later event.
    EXPECT_FALSE(button.isHighlighted());
    // From the keyboard the same: announced, then shown.
    menu.clear();
    button.titlesWhenOpened.clear();
    QTest::keyClick(&button, Qt::Key_Space);
    ASSERT_EQ(button.highlightedWhileOpen.size(), 2u);
    EXPECT_EQ(button.titlesWhenOpened, QStringList{QStringLiteral("Check In")});
}

TEST(TexturedButtonTest, ShowsTheAlternateWhenCheckedAndCentresIt)
{
    TexturedButton button;
    QImage image(6, 4, QImage::Format_ARGB32), alternate(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    alternate.fill(Qt::red);
    button.setImage(image);
    button.setAlternateImage(alternate);
    button.setCheckable(true);
    button.resize(21, 20);
    EXPECT_EQ(button.shownImage().pixelColor(0, 0), QColor(Qt::blue));
    button.setChecked(true);
    EXPECT_EQ(button.shownImage().pixelColor(0, 0), QColor(Qt::red));
    QImage shotImage(21, 20, QImage::Format_ARGB32);
    // A white ground, so that the pixels just outside the picture cannot be red by chance.
    shotImage.fill(Qt::white);
    QPainter p(&shotImage);
    button.paint(p, QRectF(0, 0, 21, 20));
    p.end();
    // x = round(10.5 − 3) = 8 (half away from zero), y = 8.
    EXPECT_EQ(shotImage.pixelColor(8, 8), QColor(Qt::red));
    // The last pixel of the 6 × 4 picture: 8 + 6 − 1 = 13 and 8 + 4 − 1 = 11. The two checks after
    // it take the columns directly right and left of it.
    EXPECT_EQ(shotImage.pixelColor(13, 11), QColor(Qt::red));
    EXPECT_NE(shotImage.pixelColor(14, 8), QColor(Qt::red));
    EXPECT_NE(shotImage.pixelColor(7, 8), QColor(Qt::red));
}

// A parent drawing a gradient, so that the fields' antialiased corners blend with something.
class GradientBox : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        // The gradient runs from corner to corner, so the background depends on the place. Two
        // edits can be compared only at the same position in boxes of the same size.
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(90, 90, 96));
        g.setColorAt(1, QColor(214, 214, 220));
        p.fillRect(rect(), g);
    }
};

// The search field draws as a plain line edit does, empty, typed in, focused and disabled; typing
// makes no new picture of its panel, and what the window shows after each keystroke is what a
// full repaint draws.
TEST(SearchField, DrawsAsAPlainLineEditAndKeepsItsPanelWhileTyping)
{
    // Each in a box of its own at the same place, over the same background.
    struct Box {
        // Declared first, because the next member is constructed with it as parent. It owns both
        // edits through Qt's parent relation, so nothing deletes them by hand.
        GradientBox box;
        QLineEdit *elsewhere = new QLineEdit(&box);  // holds the focus when the edit does not
        QLineEdit *edit;
        explicit Box(QLineEdit *e) : edit(e)
        {
            box.resize(200, 56);
            elsewhere->setGeometry(0, 44, 40, 12);
            edit->setParent(&box);
            edit->setGeometry(12, 16, 170, 22);
            edit->setPlaceholderText(QStringLiteral("Search"));
            edit->setClearButtonEnabled(true);
            box.show();
        }
        // Renders the edit's area of the box anew, background included; shown() below reads what
        // is already on the screen instead.
        QImage drawn() { return box.grab(edit->geometry()).toImage().convertToFormat(QImage::Format_RGB32); }
        QImage shown()
        {
            const QRect r = edit->geometry();
            return box.screen()
                ->grabWindow(box.winId(), r.x(), r.y(), r.width(), r.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        }
        void focus(QWidget *w)
        {
            // The window has to be active before a child can really have the focus. The events
            // processed at the end let the focus change be painted before a picture is taken.
            box.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
            w->setFocus();
            QApplication::processEvents();
        }
    };
    // Kept under its own type to reach panelPictureMakes(); the box takes ownership when it sets
    // the parent.
    auto *field = new LISearchField;
    Box withField(field), withPlain(new QLineEdit);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&withField.box));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&withPlain.box));
    // Drawn alike with the focus elsewhere, then in the edit. The picture is blended once where
    // the style blends its layers one by one: where the frame's antialiased corners overlap, a
    // channel may round one unit apart, nowhere more.
    const auto alike = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size())
            return false;
        int apart = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const int d = channelDistance(a.pixel(x, y), b.pixel(x, y));
                if (d > 1)
                    return false;
                // Each pixel adds at most 1 here, so the limit below allows 8 pixels to be one
                // unit apart in the whole picture.
                apart += d;
            }
        return apart <= 8;
    };
    const auto same = [&] {
        bool same = true;
        for (bool focused : {false, true}) {
            // Only one window is active at a time, so each box is focused and drawn before the
            // other gets its turn.
            withField.focus(focused ? withField.edit : withField.elsewhere);
            const QImage a = withField.drawn();
            withPlain.focus(focused ? withPlain.edit : withPlain.elsewhere);
            same = same && alike(a, withPlain.drawn());
        }
        return same;
    };
    EXPECT_TRUE(same()) << "empty";

    // The comparison above ended with the focus in the plain edit, so the field needs it back
    // before the keys are sent.
    withField.focus(field);
    // The count after the first drawings. It must be above zero, or an unchanged count after
    // typing would say nothing.
    const int makes = field->panelPictureMakes();
    ASSERT_GT(makes, 0);
    for (const QChar c : QStringLiteral("harbour la")) {
        QTest::keyClick(field, c.toLatin1());
        // The repaint for the keystroke has to reach the screen before it is read.
        QApplication::processEvents();
        EXPECT_TRUE(withField.shown() == withField.drawn()) << "after " << c.toLatin1();
    }
    EXPECT_EQ(field->panelPictureMakes(), makes) << "typing draws no new panel";
    withPlain.edit->setText(field->text());
    EXPECT_TRUE(same()) << "typed in";
    field->setEnabled(false);
    withPlain.edit->setEnabled(false);
    QApplication::processEvents();
    EXPECT_TRUE(alike(withField.drawn(), withPlain.drawn())) << "disabled";
}

}  // namespace
