/*
 * Brings a screen's children in line with one state of a row table. Each row's child is looked up
 * by its code and hidden if the state's bit is not in its mask; otherwise it is made on first
 * need, shown, and focused or enabled as its flags ask.
 */
#include "Client/Ui/Account/ActPageRows.h"

#include "Client/Ui/Shared/UiArt.h"
#include "Engine/Text/TextCoded.h"

void ActPageRowsShow(FrameId screen, std::span<const ActPageRow> rows, u32 state, bool hasNext) {
    for (const ActPageRow &row : rows) {
        FrameId child = FrameGetChild(screen, row.code);
        // State 2 tests bit value 4, so a mask of 6 shows the row in states 1 and 2.
        if (!(row.stateMask & (1u << state))) {
            if (child)
                FrameShow(child, false);
            continue;
        }
        if (!child) {
            const FrameProc proc = row.proc();
            if (!proc)
                continue;
            void *param = row.textId ? const_cast<char16_t *>(TextEncodeId(row.textId)) : nullptr;
            child = FrameCreate(screen, row.styles, row.code, proc, param, row.name);
            if (!child)
                continue;
            // Styles, art and layer are set only on creation; later calls change just visibility,
            // focus and enabling.
            if (row.panel && !FrameHasClass(child, UiArtPanelProc))
                FrameAddClass(child, UiArtPanelProc, 0);
            if (row.textStyle != ACT_ROW_NO_TEXT_STYLE)
                FrameSetTextStyle(child, row.textStyle);
            FrameSetLayer(child, row.layer);
        }
        FrameShow(child, true);
        if ((row.flags & ACT_ROW_FOCUS) && !FrameIsAncestor(child, FrameGetFocus()))
            FrameSetFocus(child);
        if (row.flags & ACT_ROW_NEXT)
            FrameEnable(child, hasNext);
    }
}
