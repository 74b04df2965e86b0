#pragma once

// The recommendations pane: the header of the item panes, then the similar products of the
// selected items in a media list (their union when several are selected).

#include "details/LIDetailFieldsHoldingView.h"

class LIShowMediaControl;

class LISimilarItemsDetailFieldsHoldingView : public LIHeaderDetailFieldsHoldingView {
    Q_OBJECT
public:
    explicit LISimilarItemsDetailFieldsHoldingView(QWidget *parent = nullptr);

    void awakeFromNib() override;
    bool shouldHideDetailField(const VQDetailFieldDescription *row) const override;
    LIShowMediaControl *similarItemsControl() const { return m_similarItemsControl; }
    VQDetailFieldDescription *similarItemsDetailFieldDescription() const { return m_similarItemsRow; }

    // Starts the similar-items lookup of every selected item that has a title.
    void lookupSimilar();

private:
    LIShowMediaControl *m_similarItemsControl = nullptr;
    VQDetailFieldDescription *m_similarItemsRow = nullptr;
};
