/*
 * Builds a pane that lists similar items under the usual header and starts the lookups that fill
 * it. awakeFromNib creates the control and its row, so both accessors return null before it has
 * run. lookupSimilar works on the selected items and reaches the lookup layer only through the
 * shared services.
 */
#include "details/LISimilarItemsDetailFieldsHoldingView.h"

#include "details/LIShowMediaControl.h"
#include "details/LIShowMediaServices.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "platform/foundation/StringTable.h"

LISimilarItemsDetailFieldsHoldingView::LISimilarItemsDetailFieldsHoldingView(QWidget *parent)
    : LIHeaderDetailFieldsHoldingView(parent)
{
}

void LISimilarItemsDetailFieldsHoldingView::awakeFromNib()
{
    LIHeaderDetailFieldsHoldingView::awakeFromNib();
    m_similarItemsControl = new LIShowMediaControl(this, false);
    m_similarItemsControl->resize(0, 0);
    QString header = platform::localizedString(QStringLiteral(
        "Here are some other items you might like. Click the shopping cart to buy one, or %@ to learn more."));
    // The arrow stands for the row's arrow button.
    header.replace(QLatin1String("%@"), QString(QChar(0x27A1)));
    m_similarItemsControl->setHeaderFormatString(header);
    // The cast gives null for a library of another class, and the control then gets the document
    // without a library.
    if (auto view = detailsView())
        m_similarItemsControl->setLibraryDocument(view->libraryDocument(), dynamic_cast<LILibrary *>(view->library()));
    m_similarItemsRow =
        addDetailControlView(m_similarItemsControl, QStringLiteral("similarProducts"), nullptr, false, nullptr, true);
    // The list's buttons work outside edit mode too.
    m_similarItemsRow->setDisableAutomatically(false);
    // The separator is hidden in this pane, so the list takes over its distance from the top.
    if (VQDetailFieldDescription *separator = headerSeparatorDetailFieldDescription())
        m_similarItemsRow->setMinimumDistanceFromTop(separator->minimumDistanceFromTop());
}

bool LISimilarItemsDetailFieldsHoldingView::shouldHideDetailField(const VQDetailFieldDescription *row) const
{
    // The null test matters when there is no separator: a null row would otherwise compare equal
    // to it and be hidden.
    if (row && row == headerSeparatorDetailFieldDescription())
        return true;
    return LIHeaderDetailFieldsHoldingView::shouldHideDetailField(row);
}

void LISimilarItemsDetailFieldsHoldingView::lookupSimilar()
{
    LIShowMediaServices *services = LIShowMediaServices::shared();
    if (!services)
        return;
    for (const auto &item : selectedItems())
        if (!stringValue(*item, QStringLiteral("title")).isEmpty())
            services->downloadSimilarItemsUsingASIN(*item);
}
