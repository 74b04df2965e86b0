#pragma once

// Printing: the page layout in points, views that paint their pages, and the print operation
// that runs a view through a printer (or any paged device: tests print to QPdfWriter). The print
// dialog is the presenter's. While an operation paints, isPrinting() is true, so views can leave
// out what belongs on screen only.

#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace platform {

// The paper and its margins, in points (1/72 inch).
struct PrintInfo {
    QSizeF paperSize{612, 792};  // US Letter
    QMarginsF margins{36, 36, 36, 36};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;

    // The paper as oriented, less the margins (Letter: 540 × 720). Empty when the margins
    // leave no room.
    QSizeF imageablePageSize() const;
    QPageLayout pageLayout() const;
    static PrintInfo fromPageLayout(const QPageLayout &layout);
    // The program's print settings, shared by documents that keep none of their own.
    static PrintInfo &shared();
};

// A view that can be printed. Coordinates are points, y downwards.
class PrintableView {
public:
    virtual ~PrintableView() = default;
    // The whole area to print.
    virtual QSizeF printBounds() const = 0;
    // Paints the part of the view inside dirty (the same painting as on screen).
    virtual void paint(QPainter &painter, const QRectF &dirty) = 0;
    // Pages: by default the bounds are cut into page-sized pieces, rows first, top to bottom.
    virtual int printPageCount(const QSizeF &pageSize) const;
    // The view's rectangle shown on page (0-based).
    virtual QRectF rectForPage(int page, const QSizeF &pageSize) const;
};

class PrintOperation {
public:
    explicit PrintOperation(PrintableView &view, PrintInfo info = PrintInfo::shared());

    const PrintInfo &printInfo() const { return m_info; }
    void setShowsPrintPanel(bool shows) { m_showsPrintPanel = shows; }
    bool showsPrintPanel() const { return m_showsPrintPanel; }

    // Paints every page onto device, laid out by the print info; answers whether anything was
    // printed. No dialog.
    bool runOperation(QPagedPaintDevice &device);
    // The program's printer, after the print dialog when it is to be shown; modal.
    bool runOperation();
    // The same with the dialog as a sheet on window; done gets whether it printed.
    void runOperationModalForWindow(QWidget *window, std::function<void(bool)> done);

    int pagesPrinted() const { return m_pagesPrinted; }
    // The operation painting now, else null.
    static PrintOperation *currentOperation();

private:
    PrintableView &m_view;
    PrintInfo m_info;
    bool m_showsPrintPanel = true;
    int m_pagesPrinted = 0;
};

// An operation is painting (views ask while they draw).
bool isPrinting();

}  // namespace platform
