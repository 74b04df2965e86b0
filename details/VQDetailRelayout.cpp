/*
 * Decides in one walk over the rows which of them show and which buttons are shown and enabled. A
 * field is judged by the pane's hook, its value and the edit mode. A separator or space also
 * depends on its neighbours, so it waits in pending until a later field shows; one still waiting
 * at the end is dropped.
 */
#include "details/VQDetailRelayout.h"

namespace vqdetail {

using platform::Value;

bool valueIsEmpty(const Value &value, bool isCheckBox)
{
    if (value.isNilOrNull())
        return true;
    return isCheckBox && value.isNumber() && !value.toBool();
}

Pass1Result pass1(const std::vector<Pass1Row> &rows, bool isEditing, bool ignoreExtraSeparators)
{
    Pass1Result out;
    int pending = -1;
    bool fieldShown = false;
    for (int i = 0; i < int(rows.size()); ++i) {
        const Pass1Row &row = rows[size_t(i)];
        bool hide = row.shouldHide, held = false, buttonDisabled = false;
        if (row.type == RowType::Field) {
            if (row.valueViewIsControl && !hide) {
                const Value &v = row.value;
                const auto t = v.type();
                if (t == Value::Type::NoSelection || t == Value::Type::NotApplicable ||
                    (v.isString() && v.string().isEmpty()))
                    hide = true;
                if (!hide && valueIsEmpty(v, row.valueViewIsCheckBox)) {
                    if (row.hideIfValueIsNULL == 1)
                        hide = true;
                    else if (!isEditing && !row.alwaysShowEvenIfNULL)
                        hide = true;
                    // While editing, a text field that already holds text keeps its button enabled
                    // although the stored value is still empty.
                    if (row.button >= 0 && (!isEditing || !row.valueViewIsTextField || row.textIsEmpty))
                        buttonDisabled = true;
                }
            }
            if (!hide)
                fieldShown = true;
        } else if (ignoreExtraSeparators && !hide) {
            // At most one separator or space waits between two shown fields, and a Separator
            // replaces a waiting Space: Field, Space, Separator, Field gives shownRows 0, 2, 3.
            // Ahead of the first shown field, a row waits only if it has a minimumDistanceFromTop.
            if (fieldShown) {
                pending = i;
                held = true;
                fieldShown = false;
            } else if (pending >= 0 && rows[size_t(pending)].type == RowType::Space && row.type == RowType::Separator) {
                pending = i;
                held = true;
            } else if (row.minimumDistanceFromTop != 0) {
                pending = i;
                held = true;
            } else {
                hide = true;
            }
        }
        if (row.button >= 0 && !hide) {
            out.shownButtons.insert(row.button);
            if (!buttonDisabled)
                out.enabledButtons.insert(row.button);
        }
        if (hide || held)
            continue;
        if (pending >= 0) {
            out.shownRows.push_back(pending);
            pending = -1;
        }
        out.shownRows.push_back(i);
    }
    return out;
}

}  // namespace vqdetail
