#pragma once

// The first pass of a pane's relayout as a pure function: which rows show, which separators are
// held back, and which action buttons are shown and enabled. The pane feeds it what it read from
// its rows and controller, so the rules can be checked on tables without any widget.

#include "platform/foundation/Value.h"

#include <set>
#include <vector>

namespace vqdetail {

enum class RowType { Field = 0, Separator = 1, Space = 2 };

struct Pass1Row {
    RowType type = RowType::Field;
    bool shouldHide = false;           // the pane's hook said so
    bool valueViewIsControl = true;    // a view that is no control is always shown
    platform::Value value;             // the value at the row's validation key path
    bool valueViewIsCheckBox = false;  // NO counts as empty
    int hideIfValueIsNULL = -1;        // -1: the view does not say; else its answer
    bool alwaysShowEvenIfNULL = false;
    unsigned minimumDistanceFromTop = 0;
    int button = -1;  // the row's action button (an id; rows may share one)
    bool valueViewIsTextField = false;
    bool textIsEmpty = true;  // the text field's current text is empty
};

struct Pass1Result {
    std::vector<int> shownRows;  // indexes of the rows shown, in order, separators included
    std::set<int> shownButtons;
    std::set<int> enabledButtons;
};

Pass1Result pass1(const std::vector<Pass1Row> &rows, bool isEditing, bool ignoreExtraSeparators);

// An empty value: nil, the null object, or NO in a check box.
bool valueIsEmpty(const platform::Value &value, bool isCheckBox);

}  // namespace vqdetail
