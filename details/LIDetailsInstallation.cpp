/*
 * Registers, for each hosted tab, a set of functions through which a details view builds the pane
 * and later reaches into it. The view thus needs no knowledge of the concrete pane classes, and
 * each function casts the general pane back to its own class before using it. The makers are
 * consulted while a view builds its panes, so they must be registered before the first view is
 * created.
 */
#include "details/LIDetailsInstallation.h"

#include "details/LIDetailLookupServices.h"
#include "details/LIDetailsView.h"
#include "details/LIDetailsWindowController.h"
#include "details/LILookupPanes.h"
#include "details/LINewItemPanel.h"
#include "details/LISimilarItemsDetailFieldsHoldingView.h"

namespace vl {

namespace {

// Calls the given getter when the pane really is of class Pane. Otherwise the answer is null,
// which the details view takes to mean that the tab has no media list.
template <class Pane>
LIShowMediaControl *mediaListOf(LIDetailFieldsHoldingView &pane, LIShowMediaControl *(Pane::*list)() const)
{
    auto *p = qobject_cast<Pane *>(&pane);
    return p ? (p->*list)() : nullptr;
}

}  // namespace

void installDetailPanes()
{
    // The three entries are, in order, the function that makes the pane, the one that starts
    // editing its title, and the one that finds its media list. An empty entry is allowed, since
    // the view tests each before calling it.
    LIDetailsView::setPaneMaker(LIDetailsView::SimilarItemsTab,
                                {[] { return new LISimilarItemsDetailFieldsHoldingView; },
                                 {},
                                 [](LIDetailFieldsHoldingView &pane) {
                                     return mediaListOf(pane,
                                                        &LISimilarItemsDetailFieldsHoldingView::similarItemsControl);
                                 }});
    LIDetailsView::setPaneMaker(LIDetailsView::NewItemTab,
                                {[] { return new LINewItemWizardDetailFieldsHoldingView; },
                                 [](LIDetailFieldsHoldingView &pane) {
                                     if (auto *panel = qobject_cast<LINewItemWizardDetailFieldsHoldingView *>(&pane))
                                         panel->editTitleField();
                                 },
                                 [](LIDetailFieldsHoldingView &pane) {
                                     return mediaListOf(
                                         pane, &LINewItemWizardDetailFieldsHoldingView::findByTitleResultsControl);
                                 }});
    LIDetailsView::setPaneMaker(LIDetailsView::ChooseMatchTab,
                                {[] { return new LIChooseMatchingMediumDetailFieldsHoldingView; },
                                 {},
                                 [](LIDetailFieldsHoldingView &pane) {
                                     return mediaListOf(
                                         pane, &LIChooseMatchingMediumDetailFieldsHoldingView::showMediaControl);
                                 }});
    // Only a maker: with the other two entries empty, title editing and the media list lookups
    // pass over this tab.
    LIDetailsView::setPaneMaker(LIDetailsView::FetchInProgressTab,
                                {[] { return new LIFetchInProgressDetailFieldsHoldingView; }, {}, {}});
}

void installDetails(LIDocumentHooks &hooks)
{
    LIDetailLookupServices::install();
    installDetailPanes();
    LIDetailsWindowController::install(hooks);
}

}  // namespace vl
