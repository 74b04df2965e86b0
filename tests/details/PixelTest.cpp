// Drawings compared with reference pictures (tests/fixtures/details). To renew a reference after
// a deliberate change, run with VL_UPDATE_REFERENCES=1 and look at the new pictures.

#include "PaneFixture.h"

#include "details/VQCalendarView.h"
#include "details/VQDetailButtons.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QScreen>

#include <functional>

namespace {

// The number of pixels of two pictures of one size that differ by more than 2 in a channel
// (anti-aliasing rounding).
int differingPixels(const QImage &image, const QImage &reference)
{
    // The loops run over the size of the first picture only, so both callers assert equal sizes
    // before they call this; a smaller reference would otherwise be read outside its bounds.
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
            // A pixel counts once however many of its channels differ. With 100 in one picture,
            // 102 in the other still passes and 103 counts.
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                std::abs(qBlue(a) - qBlue(b)) > 2 || std::abs(qAlpha(a) - qAlpha(b)) > 2)
                ++differing;
        }
    return differing;
}

// Fails with the differing pixel count.
void expectMatchesReference(const QImage &actual, const QString &name)
{
    const QString path = QStringLiteral(VL_FIXTURES_DIR "/details/") + name + QStringLiteral(".png");
    // Both sides are brought to one unpremultiplied format, so the channels compared are plain
    // colour values, whatever format the widget or painter produced.
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    // Only the presence of the variable matters, not its value. The picture is written and nothing
    // is compared, so a run in this mode says nothing about the drawing.
    if (qEnvironmentVariableIsSet("VL_UPDATE_REFERENCES")) {
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // A file that is absent or cannot be decoded gives a null image, which stays null through the
    // conversion. The assertion leaves this helper only: the calling test goes on with its next
    // picture.
    ASSERT_FALSE(reference.isNull()) << "missing reference " << path.toStdString();
    ASSERT_EQ(reference.size(), image.size()) << name.toStdString();
    const int differing = differingPixels(image, reference);
    EXPECT_EQ(differing, 0) << name.toStdString() << " differs from its reference";
    // The drawing is kept in the temporary directory only on a mismatch, to be laid beside the
    // reference.
    if (differing)
        image.save(QDir::tempPath() + QStringLiteral("/") + name + QStringLiteral("-actual.png"));
}

// Compares two pictures made in the same run, with no file involved. The step text names the saved
// files too, so steps need distinct names or a later failure overwrites an earlier one's pictures.
void expectMatchesImage(const QImage &actual, const QImage &expected, const char *step)
{
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(a.size(), e.size()) << step;
    const int differing = differingPixels(a, e);
    EXPECT_EQ(differing, 0) << step;
    if (differing) {
        a.save(QDir::tempPath() + QStringLiteral("/shown-") + QString::fromLatin1(step) + QStringLiteral(".png"));
        e.save(QDir::tempPath() + QStringLiteral("/painted-") + QString::fromLatin1(step) + QStringLiteral(".png"));
    }
}

// The ground is opaque white, so translucent parts of the drawing blend into definite colours, and
// an untouched pixel can be recognised by comparing it with white.
QImage arrowButton(VQDetailArrowButton::Look look, int height)
{
    QImage img(108, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    VQDetailArrowButton::drawButton(p, QRectF(0, 0, 108, height), QStringLiteral("Search"), look, false);
    return img;
}

}  // namespace

TEST(DetailPixels, ArrowButtonInItsFourStates)
{
    using Look = VQDetailArrowButton::Look;
    const std::pair<Look, const char *> looks[] = {{Look::Normal, "arrow-normal"},
                                                   {Look::MouseInside, "arrow-hover"},
                                                   {Look::Pressed, "arrow-pressed"},
                                                   {Look::Disabled, "arrow-disabled"}};
    for (const auto &[look, name] : looks)
        expectMatchesReference(arrowButton(look, 19), QString::fromLatin1(name));
    // At height 19 the cap is 16 high; the disabled button casts no shadow.
    EXPECT_EQ(VQDetailArrowButton::capRect(QRectF(0, 0, 108, 19)).height(), 16);
    // The same pixel is sampled in both looks. That it is not white for the normal button shows
    // that the point lies where a shadow would fall, which gives the white result for the disabled
    // button its meaning.
    const QImage disabled = arrowButton(Look::Disabled, 19);
    EXPECT_EQ(disabled.pixelColor(50, 17), QColor(Qt::white));
    EXPECT_NE(arrowButton(Look::Normal, 19).pixelColor(50, 17), QColor(Qt::white));
}

TEST_F(PaneFixture, CalendarWithAndWithoutADate)
{
    // The reference pictures are fixed, so the current time must be fixed as well, before the
    // calendar is made.
    setLocalNow(2026, 6, 10, 12);
    // The month name follows the locale: the reference is drawn in English.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The destructor puts the locale back even when an assertion returns from the test early;
    // otherwise the tests that run later in this process would inherit the English default.
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{previous};
    VQCalendarView calendar;
    calendar.resize(127, 107);
    expectMatchesReference(calendar.grab().toImage(), QStringLiteral("calendar-no-date"));
    // The date is built at noon local time, far from either midnight, and the subtraction moves
    // Unix seconds to the epoch that Value::date counts from.
    calendar.setObjectValue(
        platform::Value::date(double(QDateTime(QDate(2026, 6, 18), QTime(12, 0)).toSecsSinceEpoch()) - 978307200.0));
    // Without a date taken over, the second picture would only show the first state again, so the
    // test stops here.
    ASSERT_TRUE(calendar.selectionDate());
    expectMatchesReference(calendar.grab().toImage(), QStringLiteral("calendar-due-18"));
}

namespace {

// Answers yes for every key path, whatever the items hold, so the hover picture does not depend on
// how the base class finds a menu.
class MenuPane : public VQDetailFieldsHoldingView {
public:
    bool hasPopUpMenuForKeyPath(const QString &) const override { return true; }
};

}  // namespace

TEST_F(PaneFixture, HoverHighlightAndEditingFrame)
{
    auto a = item(QStringLiteral("Title"));
    a->takeStoredValueForKey(platform::Value(QStringLiteral("A Publisher")), QStringLiteral("publisher"));
    select({a});
    auto *pane = new MenuPane;
    pane->setController(controller);
    pane->awakeFromNib();
    VQDetailFieldDescription *row = pane->addDetailTextFieldWithModelKey(QStringLiteral("publisher"));
    pane->addDetailTextFieldWithModelKey(QStringLiteral("genre"));
    scroll->resize(240, 80);
    scroll->setWidget(pane);
    scroll->show();
    flush(pane);
    // The handler is called directly, so the picture does not depend on where the real pointer is.
    row->mouseEntered();
    flush(pane);
    expectMatchesReference(pane->grab().toImage(), QStringLiteral("hover-highlight"));
    // The hover ends before editing begins, to keep its highlight out of the second picture.
    row->mouseExited();

    // Qt gives keyboard focus only to widgets of the active window; without this the focus
    // assertion below could not hold.
    QApplication::setActiveWindow(scroll.get());
    auto *f = qobject_cast<VQDetailTextField *>(row->valueView());
    f->beginEditing();
    flush(pane);
    ASSERT_EQ(QApplication::focusWidget(), f->fieldEditor());
    EXPECT_FALSE(pane->currentlyEditingTextFrame().isEmpty());
    expectMatchesReference(pane->grab().toImage(), QStringLiteral("editing-frame"));
}

// What the window shows after each change (the backing store, painted only where something
// changed) must be what a full paint of the pane draws: a row left unpainted after it moved,
// hid or changed, or a label picture kept past a change of its text or colour, shows here.
TEST_F(PaneFixture, RepaintsOnlyWhatChangedYetShowsAFreshPaint)
{
    // The two items fill different rows: the first has a genre and no edition, the second an
    // edition and no genre. Changing the selection therefore hides some rows, shows others and
    // moves those below.
    auto a = item(QStringLiteral("A Title")), b = item(QStringLiteral("A much longer title of another book"));
    a->takeStoredValueForKey(platform::Value(QStringLiteral("A Publisher")), QStringLiteral("publisher"));
    a->takeStoredValueForKey(platform::Value(QStringLiteral("Genre")), QStringLiteral("genre"));
    b->takeStoredValueForKey(platform::Value(QStringLiteral("Another Publisher")), QStringLiteral("publisher"));
    b->takeStoredValueForKey(platform::Value(QStringLiteral("Edition")), QStringLiteral("edition"));
    select({a});
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    QScreen *screen = scroll->screen();
    ASSERT_TRUE(screen);
    // Work done by the run loop can post new Qt events, and the events can queue more run loop
    // work. The second round handles what the first left behind.
    const auto settle = [] {
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::processEvents();
            platform::RunLoop::main().runPending();
        }
    };
    // The screen is read before grab() makes the widgets draw themselves again, so the first
    // picture holds what the partial repaints really left there.
    const auto expectShownAsPainted = [&](const char *step) {
        settle();
        const QImage shown = screen->grabWindow(scroll->winId()).toImage();
        ASSERT_FALSE(shown.isNull()) << step;
        expectMatchesImage(shown, scroll->grab().toImage(), step);
    };
    expectShownAsPainted("first selection");
    // The steps run in order and build on each other: edit mode stays on during the hover steps,
    // and the row is still hovered when the selection change moves it.
    const struct {
        const char *step;
        std::function<void()> change;
    } steps[] = {
        {"other rows", [&] { select({b}); }},
        {"both selected",
         [&] {
             select({a, b});
         }},
        {"a value edited", [&] { a->setValueForKey(platform::Value(QStringLiteral("G2")), QStringLiteral("genre")); }},
        {"edit mode", [&] { detailsView->setIsEditingDetailView(true); }},
        {"hovered", [&] { row(pane, QStringLiteral("selection.publisher"))->mouseEntered(); }},
        {"hovered, rows moved", [&] { select({a}); }},
        {"left", [&] { row(pane, QStringLiteral("selection.publisher"))->mouseExited(); }},
        {"out of edit mode", [&] { detailsView->setIsEditingDetailView(false); }},
    };
    for (const auto &s : steps) {
        s.change();
        expectShownAsPainted(s.step);
    }
}
