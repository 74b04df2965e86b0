/*
 * Prints a view by cutting its bounds into page-sized pieces and painting each through one
 * QPainter. Everything is reckoned in points until the paint loop scales to the device's
 * resolution. The dialog variants set up a QPrinter, take its layout back into the print info and
 * end in the overload that takes a device, which does the painting. While that runs, g_current
 * points at the operation.
 */
#include "platform/appkit/Printing.h"

#include "platform/appkit/Presenter.h"
#include "platform/foundation/Log.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <memory>

namespace platform {

namespace {
PrintOperation *g_current = nullptr;

// One operation marks the process as printing for as long as it paints.
class CurrentOperation {
public:
    // Keeps the operation that was current before, so one run inside another's painting hands back
    // to the outer one when it ends.
    explicit CurrentOperation(PrintOperation *op) : m_previous(g_current) { g_current = op; }
    ~CurrentOperation() { g_current = m_previous; }

private:
    PrintOperation *m_previous;
};
}  // namespace

QSizeF PrintInfo::imageablePageSize() const
{
    // The paper size is kept upright and turned only here: Letter in landscape becomes 792 × 612,
    // which less 36-point margins leaves 720 × 540.
    QSizeF paper = orientation == QPageLayout::Landscape ? paperSize.transposed() : paperSize;
    const QSizeF size(paper.width() - margins.left() - margins.right(),
                      paper.height() - margins.top() - margins.bottom());
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

QPageLayout PrintInfo::pageLayout() const
{
    const QPageSize size(paperSize, QPageSize::Point);
    return QPageLayout(size, orientation, margins, QPageLayout::Point);
}

PrintInfo PrintInfo::fromPageLayout(const QPageLayout &layout)
{
    PrintInfo info;
    info.paperSize = layout.pageSize().size(QPageSize::Point);
    info.orientation = layout.orientation();
    info.margins = layout.margins(QPageLayout::Point);
    return info;
}

PrintInfo &PrintInfo::shared()
{
    static auto *info = new PrintInfo;
    return *info;
}

int PrintableView::printPageCount(const QSizeF &page) const
{
    const QSizeF bounds = printBounds();
    if (bounds.isEmpty())
        return 0;
    if (page.isEmpty()) {
        log(QStringLiteral("Nothing printed: the page has no room inside its margins"));
        return 0;
    }
    // A part page counts as a whole one: bounds of 1000 × 1500 on 540 × 720 pages give 2 columns
    // and 3 rows, so 6 pages. The product stays a double until it is capped, so the cast to int
    // cannot overflow.
    const double columns = std::ceil(bounds.width() / page.width());
    const double rows = std::ceil(bounds.height() / page.height());
    return int(std::min(columns * rows, 100000.0));
}

QRectF PrintableView::rectForPage(int index, const QSizeF &page) const
{
    // Must use the same column count as printPageCount(). With 2 columns of 540 × 720 pages, index
    // 3 is column 1, row 1, so its rectangle starts at (540, 720).
    const int columns = std::max(1, int(std::ceil(printBounds().width() / page.width())));
    return QRectF(QPointF((index % columns) * page.width(), (index / columns) * page.height()), page);
}

PrintOperation::PrintOperation(PrintableView &view, PrintInfo info) : m_view(view), m_info(std::move(info)) {}

PrintOperation *PrintOperation::currentOperation()
{
    return g_current;
}

bool isPrinting()
{
    return g_current != nullptr;
}

bool PrintOperation::runOperation(QPagedPaintDevice &device)
{
    m_pagesPrinted = 0;
    const QSizeF page = m_info.imageablePageSize();
    const int count = m_view.printPageCount(page);
    if (count <= 0)
        return false;
    // Set before the painter begins, so that the first page already has this layout.
    device.setPageLayout(m_info.pageLayout());
    QPainter painter;
    if (!painter.begin(&device)) {
        log(QStringLiteral("Printing failed: the printer could not be started"));
        return false;
    }
    // Marked only once the painter has started, so a failed start never shows as printing.
    CurrentOperation current(this);
    // The painter starts at the printable area's corner, in device pixels.
    const double scale = device.logicalDpiX() / 72.0;
    for (int i = 0; i < count; ++i) {
        // The painter's start supplies the first page; only later ones need newPage(). If that
        // fails, the pages painted so far still count.
        if (i > 0 && !device.newPage())
            break;
        const QRectF rect = m_view.rectForPage(i, page);
        painter.save();
        // Order matters: scaling first lets the clip and the shift be given in points, and the
        // clip is set at the page's corner before the shift brings the view's piece there.
        painter.scale(scale, scale);
        painter.setClipRect(QRectF(QPointF(0, 0), rect.size()));
        painter.translate(-rect.topLeft());
        m_view.paint(painter, rect);
        painter.restore();
        ++m_pagesPrinted;
    }
    painter.end();
    return m_pagesPrinted > 0;
}

bool PrintOperation::runOperation()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_info.pageLayout());
    if (m_showsPrintPanel && !Presenter::current().runPrintDialog(&printer, nullptr))
        return false;
    // Read back from the printer so that pages are counted and cut for the layout it now holds,
    // including what the dialog changed.
    m_info = PrintInfo::fromPageLayout(printer.pageLayout());
    return runOperation(printer);
}

void PrintOperation::runOperationModalForWindow(QWidget *window, std::function<void(bool)> done)
{
    // Without a panel this runs at once, and done is called before the method returns.
    if (!m_showsPrintPanel) {
        const bool printed = runOperation();
        if (done)
            done(printed);
        return;
    }
    // The callback shares ownership, which keeps the printer alive until the dialog answers. It
    // holds the operation itself by plain pointer, so the operation must still exist then.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(m_info.pageLayout());
    Presenter::current().beginPrintDialog(printer.get(), window, [this, printer, done](bool confirmed) {
        bool printed = false;
        if (confirmed) {
            m_info = PrintInfo::fromPageLayout(printer->pageLayout());
            printed = runOperation(*printer);
        }
        if (done)
            done(printed);
    });
}

}  // namespace platform
