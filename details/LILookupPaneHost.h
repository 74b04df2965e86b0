#pragma once

// What the lookup panes ask of the details view that holds them. The details view implements it
// (the panes find it by casting their details view), or a host is set on the pane.
class LILookupPaneHost {
public:
    virtual ~LILookupPaneHost() = default;
    // The tab the user last chose among product data, personal data and similar items.
    virtual void setLastTabIndexTheUserActuallySelectedAndWasNotForcedInto(int index) = 0;
    // Switches to the product-data pane in edit mode with its title being edited (tab 0 or 1),
    // or edits the new-item panel's title (tab 4).
    virtual void editTitleField() = 0;
};
