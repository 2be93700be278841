// The commit callback of a check list whose item 0 is "All".
#include "core/all_or_entries.h"

#include "platform/ui/userint.h"

namespace vcore {

int all_excludes_entries(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int index = -1, on = 0, count = 0;
    if (GetCtrlIndex(panel, control, &index) < 0 || index < 0) return 0;
    if (IsListItemChecked(panel, control, index, &on) < 0 || !on) return 0;
    if (index > 0) {
        CheckListItem(panel, control, 0, 0);
        return 0;
    }
    GetNumListItems(panel, control, &count);
    for (int i = 1; i < count; ++i) CheckListItem(panel, control, i, 0);
    return 0;
}

}  // namespace vcore
