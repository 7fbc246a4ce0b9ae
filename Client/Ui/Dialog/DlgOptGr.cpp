// The graphics options page: display mode and resolution, refresh rate, multisampling, UI scale
// and the quality presets; a mode change is confirmed in the timeout box or undone.
#include "Client/Ui/Dialog/DlgOptGr.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Alert/Alert.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Dialog/DlgOptGrPriv.h"
#include "Client/Ui/Dialog/DlgOptionsPriv.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/TextCoded.h"

// Runs a settings page whose lists mirror the graphics device and whose selections are pushed
// straight back to it. OnCreate builds the children, collects the modes and calls ReadDevice,
// which selects the rows matching the device. A list selection reaches OnNotify, then Changed and
// Apply; a refusal leads to Restore, and a full-screen change opens the box whose answer calls
// Remember or Restore. The rows to go back to live as user values on the lists themselves. The
// quality slider takes its own path through SetPreset, and this function turns the current details
// back into its position.
u32 DlgOptGrQualityFromPrefs(int terrain, int reflections, int shadows, BOOL postProcess) {
    if (terrain < 1 || terrain > 3) {
        LogMsg(LOG_TYPE_ERROR, "Graphics options: terrain quality %d read as %d", terrain, terrain < 1 ? 1 : 3);
        terrain = std::clamp(terrain, 1, 3);
    }
    // Tested first because the top preset also has terrain 3 and post-processing, which the next
    // line would read as 2.
    if (reflections == 3 && shadows == 4)
        return 3;
    // Terrain 1 without post-processing gives 0 and terrain 2 gives 1; post-processing lifts
    // either of them to 2.
    return terrain == 3 || postProcess ? 2 : u32(terrain - 1);
}

namespace {

using namespace DlgOptGr;

// These codes share one number space with the DLG_OPT_GR_CHILD_ codes of the header, which take 0,
// 8, 9 and 11 to 15. CHILD_RELAYOUT_LIMIT is no child but a bound: codes below it, the advanced
// panel (0) and the labels 1 to 7, cause a new layout when they resize.
enum : u32 {
    CHILD_RESOLUTION_LABEL = 1,
    CHILD_REFRESH_LABEL = 2,
    CHILD_MULTISAMPLE_LABEL = 3,
    CHILD_QUALITY_LABEL = 4,
    CHILD_QUALITY_LOW = 5,
    CHILD_QUALITY_HIGH = 6,
    CHILD_SCALE_LABEL = 7,
    CHILD_HEADER = 10,
    CHILD_RELAYOUT_LIMIT = 8,
};
enum : u32 {
    TEXT_HEADER = 1349,
    TEXT_FULLSCREEN_ROW = 1352,
    TEXT_REFRESH_RATE = 1354,
    TEXT_REFRESH_DEFAULT = 1355,
    TEXT_REFUSED = 1356,
    TEXT_CONFIRM = 1373,
    TEXT_KEEP = 1374,
    TEXT_DECLINE = 30,
    TEXT_OK = 23,
    TEXT_EMB_CANNOT_RESTORE = 60,
    URL_SUPPORT = 1,  // the alert's link
};
// The APPLY_ values are bits that Apply may return together, so callers must test them with a
// mask.
enum : u32 {
    LABEL_STYLES = 0x300,
    CONTROL_STYLES = 0x300,
    HIGH_LABEL_STYLES = 0x8000 | 0x300,
    REFUSED_STYLES = 0x88020,
    TIMEOUT_STYLES = 0x20,
    HEADER_TEXT_STYLE = 8,
    TIMER_RELAYOUT = 0,
    MULTISAMPLE_VALUES = 5,
    MAX_MODES = 0x10000,  // a driver that never ends its list
    APPLY_REFUSED = 1,
    APPLY_MODE_CHANGE = 2,
};
constexpr float kLabelGap = 10;

// Indexed by the borderless value of a windowed row, so the order here decides which text stands
// for 0, 1 and 2.
const u32 kWindowedTexts[DLG_OPT_GR_WINDOWED_ROWS] = {1351, 78864, 100267};

// The value is at once the device metric, the item value in the list and the index into
// m_multiSampleRow, so it must stay below MULTISAMPLE_VALUES. A capsBit of 0 marks a row that
// needs no support from the device.
struct MultiSample {
    u32 value, capsBit, text;
};
const MultiSample kMultiSamples[MULTISAMPLE_VALUES] = {
    {0, 0, 1360}, {1, 1024, 1361}, {2, 2048, 1362}, {3, 4096, 1363}, {4, 8192, 100268},
};

// The value -1 travels through the list as the u32 0xFFFFFFFF; ReadScale looks it up in that form
// and OnNotify casts it back to i32.
struct ScaleRow {
    u32 text;
    i32 value;
};
const ScaleRow kScaleRows[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};

struct Label {
    u32 code;
    const char16_t *layoutName;
    u32 text;
    u32 styles;
};
const Label kLabels[] = {
    {CHILD_RESOLUTION_LABEL, u"TxtResolution", 1350, LABEL_STYLES},
    {CHILD_REFRESH_LABEL, u"TxtRefresh", 1353, LABEL_STYLES},
    {CHILD_MULTISAMPLE_LABEL, u"TxtMultiSample", 1364, LABEL_STYLES},
    {CHILD_SCALE_LABEL, u"TxtScale", 1395, LABEL_STYLES},
    {CHILD_QUALITY_LABEL, u"TxtQualityLabel", 1357, LABEL_STYLES},
    {CHILD_QUALITY_LOW, u"TxtQualityLow", 1358, LABEL_STYLES},
    {CHILD_QUALITY_HIGH, u"TxtQualityHigh", 1359, HIGH_LABEL_STYLES},
};
// The label and list of each row.
const u32 kRows[][2] = {
    {CHILD_RESOLUTION_LABEL, DLG_OPT_GR_CHILD_RESOLUTION},
    {CHILD_REFRESH_LABEL, DLG_OPT_GR_CHILD_REFRESH},
    {CHILD_MULTISAMPLE_LABEL, DLG_OPT_GR_CHILD_MULTISAMPLE},
    {CHILD_SCALE_LABEL, DLG_OPT_GR_CHILD_SCALE},
};

// One row of the resolution list: a windowed kind, or a full-screen size with its refresh rates.
struct Resolution {
    // Decides which of the fields below count: borderless for a windowed row, width and height for
    // a full-screen one.
    u32 mode;        // GR_MODE_WINDOWED or GR_MODE_FULLSCREEN
    u32 borderless;  // 0..2 for the windowed rows
    // Both 0 in the windowed rows, which is why EntryOfDevice compares the size only in full
    // screen.
    u32 width, height;
    // A slice of m_refresh, given as start and length, so it stays valid when the vector
    // reallocates. The count is at least 1 in every row.
    u32 firstRefresh, refreshCount;  // into the page's refresh rates
};

// State of one page. The row number in the resolution list is also the index into m_resolutions,
// so the two must be rebuilt together.
class GraphicsPage : public CtlObject {
public:
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;

    // The rates of all rows one after the other; 0 stands for the default rate.
    std::vector<u32> m_refresh;
    std::vector<Resolution> m_resolutions;
    // Maps a multisample value to its list row, or to CTL_DROPLIST_INDEX_NULL where the device
    // lacks it. Rows and values differ as soon as one value is skipped.
    u32 m_multiSampleRow[MULTISAMPLE_VALUES] = {};
    // True from the first resize until Relayout runs, so that several labels resizing together
    // cost one layout.
    bool m_relayoutPending = false;
    std::array<u32, 7> m_shown = {};  // the device settings the lists were last read from
};

// The cast drops const because creation parameters and message data are passed here as non-const
// pointers; it is no licence to write to the text.
char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// Callers take a zero result as a child that does not exist.
FrameId Child(FrameId page, u32 code) {
    return FrameGetChild(page, code);
}

// ---- the resolution and refresh lists ----------------------------------------------------------

void BuildResolutions(GraphicsPage *obj) {
    obj->m_resolutions.clear();
    obj->m_refresh.clear();
    // The windowed rows go in first, so their list rows are 0 to 2. Each gets a single rate of 0,
    // which keeps the refresh list from being empty while it is disabled.
    for (u32 kind = 0; kind < DLG_OPT_GR_WINDOWED_ROWS; ++kind) {
        // The size of m_refresh is read before the rate is added on the next line, so the three
        // rows start at 0, 1 and 2.
        obj->m_resolutions.push_back({GR_MODE_WINDOWED, kind, 0, 0, u32(obj->m_refresh.size()), 1});
        obj->m_refresh.push_back(0);
    }
    struct Group {
        u32 width, height;
        std::vector<u32> rates;
    };
    std::vector<Group> groups;
    // Holds positions in groups rather than pointers, since groups may move while it grows. The
    // sort below makes the positions stale, and the map is not used after it.
    std::unordered_map<u64, size_t> byKey(8);
    for (u32 i = 0;; ++i) {
        u32 width, height, bits, rate;
        // Checked before the query, so at most 65536 modes are read; those already collected are
        // still listed.
        if (i == MAX_MODES) {
            LogMsg(LOG_TYPE_ERROR, "Graphics options: the device lists more than %u modes; the rest are left out", i);
            break;
        }
        if (!GrDeviceQueryMode(GR_INTERFACE_PROBE, 0, i, &width, &height, &bits, &rate))
            break;
        // Keeps modes of at least 24 bits and 800 x 600.
        if (bits <= 23 || width <= 799 || height <= 599)
            continue;
        // The width is widened before the shift, or its bits would be lost from the key. For a new
        // size the stored position is groups.size(), which is where the next line puts the group.
        const auto [it, added] = byKey.try_emplace((u64(width) << 32) | height, groups.size());
        // A new group starts with rate 0, so every resolution offers the default rate besides
        // those the device reports.
        if (added)
            groups.push_back({width, height, {0}});
        groups[it->second].rates.push_back(rate);
    }
    // Orders by width and then by height, so 1280 x 720 comes before 1280 x 1024.
    std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    for (Group &g : groups) {
        // The rates are unsigned, so the 0 added above sorts to the front and the default becomes
        // row 0 of the refresh list. A size reported with 75 and 60 ends as 0, 60, 75; if it is
        // the first full-screen row, its slice starts at 3 and has length 3.
        std::sort(g.rates.begin(), g.rates.end());
        obj->m_resolutions.push_back(
            {GR_MODE_FULLSCREEN, 0, g.width, g.height, u32(obj->m_refresh.size()), u32(g.rates.size())});
        obj->m_refresh.insert(obj->m_refresh.end(), g.rates.begin(), g.rates.end());
    }
}

// Adds one item per entry of m_resolutions in the same order. Skipping an entry here would break
// Apply, which uses the selected row as an index.
void FillResolutionList(FrameId page, const GraphicsPage *obj) {
    const FrameId list = Child(page, DLG_OPT_GR_CHILD_RESOLUTION);
    if (!list)
        return;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    for (u32 row = 0; row < obj->m_resolutions.size(); ++row) {
        const Resolution &r = obj->m_resolutions[row];
        if (r.mode == GR_MODE_WINDOWED) {
            CtlDropListAddItem(list, TextEncodeId(kWindowedTexts[r.borderless]), row);
            continue;
        }
        // Two u32 values of up to ten digits, the three characters between them and the terminator
        // need 24 characters, so 32 suffice.
        char16_t size[32];
        StrPrintf(size, 32, u"%u x %u", r.width, r.height);
        CtlDropListAddItem(list, TextEncode(TEXT_FULLSCREEN_ROW, TEXT_PARAM_LITERAL_1, size, 0), row);
    }
}

// Replaces the rates with those of one resolution and selects row 0. A caller that wants another
// rate has to select it after this call; an index out of range leaves the list as it was.
void FillRefreshList(FrameId page, const GraphicsPage *obj, u32 resolution) {
    const FrameId list = Child(page, DLG_OPT_GR_CHILD_REFRESH);
    if (!list || resolution >= obj->m_resolutions.size())
        return;
    const Resolution &res = obj->m_resolutions[resolution];
    ASSERT(res.refreshCount && "res.refreshCount");
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    for (u32 i = 0; i < res.refreshCount; ++i) {
        const u32 rate = obj->m_refresh[res.firstRefresh + i];
        // The item value is the rate itself, not its row, so Apply can send it to the device
        // without looking into m_refresh.
        CtlDropListAddItem(list, rate ? TextEncode(TEXT_REFRESH_RATE, TEXT_PARAM_NUM_1, rate, 0) : TextEncodeId(TEXT_REFRESH_DEFAULT),
                           rate);
    }
    CtlDropListSetSelection(list, 0);
    // A windowed mode has no rate to choose; its one default row stays visible but disabled.
    FrameEnable(list, res.mode == GR_MODE_FULLSCREEN);
}

// Lists what the device supports and records the row of each value. With only the bits 2048 and
// 4096 set, the values 0, 2 and 3 get rows 0, 1 and 2, while 1 and 4 are marked as absent.
void FillMultiSampleList(FrameId page, GraphicsPage *obj) {
    const FrameId list = Child(page, DLG_OPT_GR_CHILD_MULTISAMPLE);
    if (!list)
        return;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    u32 rows = 0;
    for (const MultiSample &m : kMultiSamples) {
        if (m.capsBit && !(caps & m.capsBit)) {
            obj->m_multiSampleRow[m.value] = CTL_DROPLIST_INDEX_NULL;
            continue;
        }
        CtlDropListAddItem(list, TextEncodeId(m.text), m.value);
        // Counts only the rows added. Value 0 needs no capability bit, so it is row 0 on every
        // device.
        obj->m_multiSampleRow[m.value] = rows++;
    }
}

// ---- the device and the lists ------------------------------------------------------------------

void ApplyMultiSample(u32 value, u32 lockable) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, value);
    if (!lockable)
        GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, value);
    PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, i32(value));
}

// The multisample row of the device. A value the device does not offer shows as row 0, which
// then goes to the device (at its next frame): the list never shows no row.
void ReadMultiSample(FrameId page, const GraphicsPage *obj) {
    const FrameId list = Child(page, DLG_OPT_GR_CHILD_MULTISAMPLE);
    if (!list)
        return;
    const u32 value = GrDeviceGetMetric(nullptr, GR_METRIC_ANTIALIAS);
    // The bound is tested before the table is indexed, as the device may report a value beyond the
    // five known ones.
    u32 row = value < MULTISAMPLE_VALUES ? obj->m_multiSampleRow[value] : CTL_DROPLIST_INDEX_NULL;
    if (row == CTL_DROPLIST_INDEX_NULL) {
        LogMsg(LOG_TYPE_ERROR, "Graphics options: multisample %u is not offered by the device; using none", value);
        row = 0;
        // Row 0 holds value 0, so this turns multisampling off and stores that as the preference.
        ApplyMultiSample(CtlDropListGetItemValue(list, 0),
                         GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER));
    }
    CtlDropListSetSelection(list, row);
    // The lock applies to the current mode only: in a window the list stays usable even when full
    // screen needs a lockable back buffer.
    const bool fixed = GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN &&
                       GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER) != 0;
    FrameEnable(list, !fixed);
}

// Finds the list row that describes the device, for ReadDevice to select. A mode of another kind,
// or a state that no row matches, gives row 0, the first windowed row.
u32 EntryOfDevice(const GraphicsPage *obj) {
    const u32 mode = GrDeviceGetMode(nullptr);
    if (mode != GR_MODE_WINDOWED && mode != GR_MODE_FULLSCREEN)
        return 0;
    const u32 borderless = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS);
    const u32 width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    for (u32 i = 0; i < obj->m_resolutions.size(); ++i) {
        const Resolution &r = obj->m_resolutions[i];
        if (r.mode != mode || r.borderless != borderless)
            continue;
        // In a window the size is whatever the window has and takes no part in the match.
        if (mode == GR_MODE_FULLSCREEN && (r.width != width || r.height != height))
            continue;
        return i;
    }
    return 0;
}

// A snapshot of what decides the rows and the enabled state of the device lists. OnSize compares a
// fresh one with m_shown, so a setting these lists come to depend on has to be added here as well.
std::array<u32, 7> Shown() {
    const u32 mode = GrDeviceGetMode(nullptr);
    return {mode,
            GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS),
            GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
            GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT),
            GrDeviceGetMetric(nullptr, GR_METRIC_REFRESH_RATE),
            GrDeviceGetMetric(nullptr, GR_METRIC_ANTIALIAS),
            GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER)};
}

// Brings the lists and the quality slider in line with the device. The rates depend on the
// resolution, so the refresh list is filled for the found entry before the current rate is
// selected in it.
void ReadDevice(FrameId page, GraphicsPage *obj) {
    const u32 entry = EntryOfDevice(obj);
    if (const FrameId list = Child(page, DLG_OPT_GR_CHILD_RESOLUTION); list && CtlDropListGetCount(list))
        CtlDropListSetSelection(list, entry);
    FillRefreshList(page, obj, entry);
    DlgOptSelectValue(Child(page, DLG_OPT_GR_CHILD_REFRESH), GrDeviceGetMetric(nullptr, GR_METRIC_REFRESH_RATE));
    ReadMultiSample(page, obj);
    if (const FrameId slider = Child(page, DLG_OPT_GR_CHILD_QUALITY))
        CtlSliderSetValue(slider, i32(DlgOptGrQualityFromPrefs(int(MapGetPref(MAP_PREF_TEX_QUALITY)), int(MapGetPref(MAP_PREF_REFLECTIONS)),
                                                              int(AvGetShadowPref(0)), PostProcIsEnabled())));
    // Taken last, because ReadMultiSample may itself have changed the device, and the snapshot has
    // to include that.
    obj->m_shown = Shown();
}

void ReadScale(FrameId page) {
    const FrameId list = Child(page, DLG_OPT_GR_CHILD_SCALE);
    ASSERT(list && "listId");
    DlgOptSelectValue(list, u32(FrameGetTextScale()));
    // Both sides must exceed 800 x 600: at exactly that size the scale is shown but cannot be
    // changed.
    const bool large = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH) >= 801 && GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT) >= 601;
    FrameEnable(list, large && !FrameIsTextScaleAuto());
}

// ---- applying, confirming and restoring --------------------------------------------------------

// Every reading of the device applies its pending settings, and a refusal met there would not
// reach the validation: the device is read before anything is set.
struct DeviceState {
    u32 mode;
    u32 borderless;  // of the windowed mode
    u32 width, height, refreshRate;  // of the full-screen mode
    u32 lockable;  // full screen keeps its back buffer lockable, without multisampling
};

// Reads the borderless kind from the windowed mode and the size and rate from the full-screen
// mode, whichever is current. Apply can thus compare a chosen row with the settings of that row's
// own mode.
DeviceState ReadState() {
    DeviceState d;
    d.mode = GrDeviceGetMode(nullptr);
    d.borderless = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS);
    d.width = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH);
    d.height = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT);
    d.refreshRate = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE);
    d.lockable = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER);
    return d;
}

// Sends the three selections to the device and returns APPLY_ bits. Settings that differ are
// written mode by mode, then the mode is switched, and the validation at the end judges them
// together. It changes no selection, so after a refusal the lists still show the refused choice
// until Restore runs.
u32 Apply(FrameId page, const GraphicsPage *obj) {
    const u32 resIndex = CtlDropListGetSelection(Child(page, DLG_OPT_GR_CHILD_RESOLUTION));
    ASSERT(resIndex != CTL_DROPLIST_INDEX_NULL && "resIndex != CTL_DROPLIST_INDEX_NULL");
    ASSERT(resIndex < obj->m_resolutions.size());
    const Resolution &res = obj->m_resolutions[resIndex];
    // Has to stay ahead of the first write below; a read between the writes would apply a
    // half-made set.
    const DeviceState device = ReadState();
    u32 result = 0;
    // Changes between windowed kinds do not raise APPLY_MODE_CHANGE, so they are kept without a
    // question.
    if (res.mode == GR_MODE_WINDOWED) {
        if (res.borderless != device.borderless) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, res.borderless);
            PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, res.borderless);
        }
    } else {
        if (res.width != device.width || res.height != device.height) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, res.width);
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, res.height);
            result |= APPLY_MODE_CHANGE;
        }
        // Read only for a full-screen row; for a windowed one the list holds just the placeholder
        // 0, which would overwrite the stored rate.
        const FrameId refresh = Child(page, DLG_OPT_GR_CHILD_REFRESH);
        const u32 refreshIndex = CtlDropListGetSelection(refresh);
        ASSERT(refreshIndex != CTL_DROPLIST_INDEX_NULL && "refreshIndex != CTL_DROPLIST_INDEX_NULL");
        const u32 rate = CtlDropListGetItemValue(refresh, refreshIndex);
        if (rate != device.refreshRate) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, rate);
            PrefSetValue(PREF_VALUE_REFRESH, rate);
            result |= APPLY_MODE_CHANGE;
        }
    }
    if (device.mode != res.mode) {
        GrDeviceSetMode(nullptr, res.mode);
        // Written both ways, so that the next start opens in the mode kept.
        PrefSetFlag(PREF_FLAG_WINDOWED, res.mode == GR_MODE_WINDOWED ? 1 : 0);
        // Entering full screen asks for confirmation even if size and rate are the ones already
        // set; leaving it does not.
        if (res.mode == GR_MODE_FULLSCREEN)
            result |= APPLY_MODE_CHANGE;
    }
    const FrameId multiSample = Child(page, DLG_OPT_GR_CHILD_MULTISAMPLE);
    const u32 multiSampleIndex = CtlDropListGetSelection(multiSample);
    ASSERT(multiSampleIndex != CTL_DROPLIST_INDEX_NULL && "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
    // Set on every call, changed or not, with the lockable state from before the writes.
    ApplyMultiSample(CtlDropListGetItemValue(multiSample, multiSampleIndex), device.lockable);
    // Comes after all writes, so a refusal may stem from the combination and not from the last
    // setting alone.
    if (!GrDeviceValidate(nullptr))
        result |= APPLY_REFUSED;
    return result;
}

const u32 kRemembered[] = {DLG_OPT_GR_CHILD_RESOLUTION, DLG_OPT_GR_CHILD_REFRESH, DLG_OPT_GR_CHILD_MULTISAMPLE};

// Stores the selected rows as the ones to go back to. Rows and not values are kept, which works as
// long as the lists are not rebuilt in another order; the refresh row has a meaning only together
// with the resolution row.
void Remember(FrameId page) {
    for (u32 code : kRemembered)
        if (const FrameId list = Child(page, code))
            FrameSetUserValue(list, CtlDropListGetSelection(list));
}

void SelectRemembered(FrameId list) {
    const uintptr_t row = FrameGetUserValue(list);
    // A remembered row beyond the end of the list is ignored and the present selection stays.
    if (row < CtlDropListGetCount(list))
        CtlDropListSetSelection(list, u32(row));
}

// The remembered selections back on the device. FALSE when the device refuses them too: the
// program cannot go on without a display and quits.
bool Restore(FrameId page, const GraphicsPage *obj) {
    const FrameId resolution = Child(page, DLG_OPT_GR_CHILD_RESOLUTION);
    SelectRemembered(resolution);
    // The refresh list still holds the rates of the rejected resolution. It has to be refilled
    // before the remembered row is selected, or row 2 could name another rate.
    FillRefreshList(page, obj, CtlDropListGetSelection(resolution));
    SelectRemembered(Child(page, DLG_OPT_GR_CHILD_REFRESH));
    SelectRemembered(Child(page, DLG_OPT_GR_CHILD_MULTISAMPLE));
    // Only the refusal bit matters here: going back to the earlier mode opens no second question.
    if (!(Apply(page, obj) & APPLY_REFUSED))
        return true;
    LogMsg(LOG_TYPE_ERROR, "Graphics options: the device refused the previous settings too; quitting");
    AlertShow(ConstTxtEmbGet(TEXT_EMB_CANNOT_RESTORE), URL_SUPPORT);
    EventRequestQuit();
    // Keeps Changed from opening the refused box while the program is about to quit.
    return false;
}

// Destroys a child already using the code before creating the new one, so a second mode change
// gets a fresh box and a full countdown. Returns zero if the creation fails.
FrameId Replace(FrameId page, u32 styles, u32 code, FrameProc proc, u32 text) {
    if (const FrameId old = Child(page, code))
        FrameDestroy(old);
    return FrameCreate(page, styles, code, proc, Coded(text), nullptr);
}

void ShowRefused(FrameId page) {
    const FrameId box = Replace(page, REFUSED_STYLES, DLG_OPT_GR_CHILD_REFUSED, UiCtlMsgBoxProc, TEXT_REFUSED);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_OK_TEXT, Coded(TEXT_OK), nullptr);
}

// The answer comes back to OnNotify under DLG_OPT_GR_CHILD_TIMEOUT, where yes remembers the new
// rows and no restores the old ones.
void AskToKeep(FrameId page) {
    const FrameId box = Replace(page, TIMEOUT_STYLES, DLG_OPT_GR_CHILD_TIMEOUT, DlgTimeoutProc, TEXT_CONFIRM);
    if (!box)
        return;
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, Coded(TEXT_DECLINE), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, Coded(TEXT_KEEP), nullptr);
    DlgTimeoutStart(box, DLG_OPT_GR_CONFIRM_SECONDS);
}

// Handles any change in the three device lists. The refusal is tested first, since Apply can
// return it together with APPLY_MODE_CHANGE, and a refused mode must not be offered for keeping.
void Changed(FrameId page, const GraphicsPage *obj) {
    const u32 result = Apply(page, obj);
    if (result & APPLY_REFUSED) {
        if (Restore(page, obj))
            ShowRefused(page);
    } else if (result & APPLY_MODE_CHANGE) {
        AskToKeep(page);
    } else if (!Child(page, DLG_OPT_GR_CHILD_TIMEOUT)) {
        // While a mode waits for its answer, declining still goes back to the mode before it.
        Remember(page);
    }
}

// ---- the quality presets -----------------------------------------------------------------------

struct Preset {
    // The rows of kPresets are filled by position, so the order of these fields must not change on
    // its own.
    u32 terrain, reflections, shader, forceFiltering, shadows, texture, postProcess, playerResolution;
};
// Indexed by the slider position 0 to 3. DlgOptGrQualityFromPrefs has to recognise each row again:
// the last by reflections 3 with shadows 4, the third by terrain 3, the first two by their terrain
// alone. A changed row that breaks this makes the slider jump when the page is read next.
const Preset kPresets[] = {
    {1, 0, 1, 0, 1, 1, 0, 0},
    {2, 1, 2, 0, 2, 0, 0, 0},
    {3, 2, 3, 0, 3, 0, 1, 0},
    {3, 3, 3, 1, 4, 0, 1, 1},
};

// Sets all details of a preset through the setters shared with the advanced panel, which also
// store the preferences. Nothing is validated or confirmed, as no display mode changes.
void SetPreset(FrameId page, u32 quality) {
    if (quality >= std::size(kPresets))
        FATAL("No valid case for switch variable 'quality'");
    const Preset &p = kPresets[quality];
    SetTerrain(p.terrain);
    SetReflections(p.reflections);
    SetShader(p.shader);
    SetForceFiltering(p.forceFiltering);
    SetShadows(p.shadows);
    SetTexture(p.texture);
    SetPostProcess(p.postProcess);
    SetPlayerResolution(p.playerResolution);
    // Called once, after the terrain and reflection settings are in place.
    MapApplyTerrainPrefs();
    // The panel's controls still show the details from before the preset until it reads them
    // again.
    if (const FrameId advanced = Child(page, DLG_OPT_GR_CHILD_ADVANCED))
        FrameSendMsg(advanced, DLG_OPT_GR_ADV_MSG_REFRESH, nullptr, nullptr);
}

// ---- messages ----------------------------------------------------------------------------------

void OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId page = hdr->frameId;
    GraphicsPage *obj = CtlInstancePtr<GraphicsPage>(hdr);
    if (const FrameId header = FrameCreate(page, LABEL_STYLES, CHILD_HEADER, UiCtlTextProc, Coded(TEXT_HEADER), u"TxtHeader"))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    for (const Label &l : kLabels)
        FrameCreate(page, l.styles, l.code, UiCtlTextProc, Coded(l.text), l.layoutName);
    FrameCreate(page, CONTROL_STYLES, DLG_OPT_GR_CHILD_RESOLUTION, UiCtlDropListProc, nullptr, u"DropResolution");
    FrameCreate(page, CONTROL_STYLES, DLG_OPT_GR_CHILD_REFRESH, UiCtlDropListProc, nullptr, u"DropRefresh");
    FrameCreate(page, CONTROL_STYLES, DLG_OPT_GR_CHILD_MULTISAMPLE, UiCtlDropListProc, nullptr, u"DropMultiSample");
    if (const FrameId scale = FrameCreate(page, CONTROL_STYLES, DLG_OPT_GR_CHILD_SCALE, UiCtlDropListProc, nullptr, u"DropScale"))
        for (const ScaleRow &row : kScaleRows)
            CtlDropListAddItem(scale, TextEncodeId(row.text), u32(row.value));
    // Must match the four rows of kPresets, as SetPreset ends the program on a position beyond
    // them. It is static so that the pointer given to the slider outlives this call.
    static const CtlSliderRange qualityRange = {0, 3};
    FrameCreate(page, CONTROL_STYLES, DLG_OPT_GR_CHILD_QUALITY, UiCtlSliderProc, const_cast<CtlSliderRange *>(&qualityRange),
                u"SliderQuality");
    FrameCreate(page, CONTROL_STYLES, DLG_OPT_GR_CHILD_ADVANCED, DlgOptGrAdvancedProc, nullptr, u"Advanced");
    // The steps from here depend on their order: the modes are collected before they are listed,
    // the lists are filled before ReadDevice selects in them, and Remember runs once the
    // selections are right, so that a refusal of the very first change has rows to return to.
    BuildResolutions(obj);
    FillResolutionList(page, obj);
    FillMultiSampleList(page, obj);
    ReadDevice(page, obj);
    Remember(page);
    ReadScale(page);
    FrameRegisterMsg(page, FRAME_MSG_SCREEN_SIZE);
    FrameRegisterMsg(page, FRAME_MSG_INPUT_LANGUAGE_CHANGED);
    FrameRegisterMsg(page, FRAME_MSG_LANGUAGE_CHANGED);
}

// Builds the layout anew from the current label widths. The old one is cleared first, or the
// controls would be added to it a second time; the flag is reset so that later resizes can ask
// again.
void Relayout(FrameId page, GraphicsPage *obj) {
    obj->m_relayoutPending = false;
    obj->m_layout.Clear();
    obj->BuildLayout(&obj->m_layout);
    FrameInvalidateSize(page);
}

void OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId page = hdr->frameId;
    GraphicsPage *obj = CtlInstancePtr<GraphicsPage>(hdr);
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    const u32 code = notify->controlId, id = notify->notifyId;
    // For a list this is the selected row, for the slider its position; either comes packed in the
    // pointer itself.
    const u32 value = u32(reinterpret_cast<uintptr_t>(notify->notifyData));
    // The lists have codes of 11 and above, so their resizes do not land here.
    if (code < CHILD_RELAYOUT_LIMIT && id == FRAME_NOTIFY_RESIZE) {
        if (!obj->m_relayoutPending) {
            obj->m_relayoutPending = true;
            // A timer of 0 puts the layout off until after this notification, when other labels
            // may have resized too.
            FrameSetTimer(page, TIMER_RELAYOUT, 0);
        }
        return;
    }
    switch (code) {
    // The panel has changed details on its own, so the quality slider may now belong at another
    // position.
    case DLG_OPT_GR_CHILD_ADVANCED:
        if (id == DLG_OPT_GR_ADV_NOTIFY_APPLIED)
            ReadDevice(page, obj);
        break;
    case DLG_OPT_GR_CHILD_TIMEOUT:
        if (id == DLG_MSG_NOTIFY_YES)
            Remember(page);
        else if (id == DLG_MSG_NOTIFY_NO)
            Restore(page, obj);
        break;
    case DLG_OPT_GR_CHILD_RESOLUTION:
        if (id == CTL_DROPLIST_NOTIFY_SELECT) {
            // The rates of the new resolution must be in the list before Changed runs, because
            // Apply reads the refresh selection. Choosing a resolution therefore always starts
            // with its default rate.
            FillRefreshList(page, obj, value);
            Changed(page, obj);
        }
        break;
    case DLG_OPT_GR_CHILD_REFRESH:
    case DLG_OPT_GR_CHILD_MULTISAMPLE:
        if (id == CTL_DROPLIST_NOTIFY_SELECT)
            Changed(page, obj);
        break;
    case DLG_OPT_GR_CHILD_QUALITY:
        if (id == CTL_SLIDER_NOTIFY_CHANGE)
            SetPreset(page, value);
        break;
    case DLG_OPT_GR_CHILD_SCALE:
        if (id == CTL_DROPLIST_NOTIFY_SELECT) {
            // The notification carries a row, not a scale: row 0 holds -1 and row 3 holds 2.
            const i32 scale = i32(CtlDropListGetItemValue(Child(page, code), value));
            FrameSetTextScale(scale);
            PrefSetEnum(PREF_ENUM_UI_SCALE, scale);
        }
        break;
    default:
        break;
    }
}

// Filling the lists sizes the page again: only a device that changed since is read.
void OnSize(const FrameMsgHdr *hdr, void *, void *) {
    GraphicsPage *obj = CtlInstancePtr<GraphicsPage>(hdr);
    if (Shown() != obj->m_shown)
        ReadDevice(hdr->frameId, obj);
}

// ReadScale enables the list by screen size, so the list has to be looked at again when the size
// changes.
void OnScreenSize(const FrameMsgHdr *hdr, void *, void *) {
    ReadScale(hdr->frameId);
}

// Chinese input needs a lockable back buffer without multisampling in full screen, and switches
// it so when it becomes the input language.
void OnInputLanguageChanged(const FrameMsgHdr *hdr, void *msgData, void *) {
    const auto *changed = static_cast<const FrameMsgInputLanguageChanged *>(msgData);
    // Reads the row and also disables the list if full screen now keeps a lockable back buffer.
    if (changed && changed->newLanguage == 3)
        ReadMultiSample(hdr->frameId, CtlInstancePtr<GraphicsPage>(hdr));
}

// Translated labels have other widths, and the label column is measured from them. The layout is
// rebuilt at once, without the timer.
void OnLanguageChanged(const FrameMsgHdr *hdr, void *, void *) {
    Relayout(hdr->frameId, CtlInstancePtr<GraphicsPage>(hdr));
}

void OnTimer(const FrameMsgHdr *hdr, void *msgData, void *) {
    if (static_cast<const FrameMsgTimer *>(msgData)->code == TIMER_RELAYOUT)
        Relayout(hdr->frameId, CtlInstancePtr<GraphicsPage>(hdr));
}

// Picks the function for a message; nullptr marks those the page does not handle itself. The
// screen size and the two language messages arrive only because OnCreate registers for them.
FrameProc GraphicsPage::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return DlgOptHandler<OnCreate>;
    case FRAME_MSG_NOTIFY: return DlgOptHandler<OnNotify>;
    case FRAME_MSG_SIZE: return DlgOptHandler<OnSize>;
    case FRAME_MSG_SCREEN_SIZE: return DlgOptHandler<OnScreenSize>;
    case FRAME_MSG_INPUT_LANGUAGE_CHANGED: return DlgOptHandler<OnInputLanguageChanged>;
    case FRAME_MSG_LANGUAGE_CHANGED: return DlgOptHandler<OnLanguageChanged>;
    case FRAME_MSG_TIMER: return DlgOptHandler<OnTimer>;
    default: return nullptr;
    }
}

// The header, a label and its list a row, the quality slider between its two ends, then the
// advanced panel.
void GraphicsPage::BuildLayout(Ui::CLayout *layout) {
    layout->BeginColumn(3, 0, FALSE);
    layout->AddControl(CHILD_HEADER, 3, 0, TRUE);
    // One width measured over the labels of all rows and used as a minimum, so that the lists line
    // up under each other.
    const Coord2f labelDims = {DlgOptLabelWidth(m_frameId, kRows, kLabelGap), 0};
    for (const auto &row : kRows) {
        layout->BeginRow(3, 0, TRUE);
        layout->AddControl(row[0], 0, 1, TRUE)->SetDims(&labelDims, Ui::CLayout::DIMS_TYPE_MIN);
        layout->AddControl(row[1], 3, 1, TRUE);
        layout->End();
    }
    layout->AddControl(CHILD_QUALITY_LABEL, 0, 0, TRUE);
    layout->BeginRow(3, 0, TRUE);
    layout->AddControl(CHILD_QUALITY_LOW, 0, 1, TRUE);
    layout->AddControl(DLG_OPT_GR_CHILD_QUALITY, 3, 1, TRUE);
    layout->AddControl(CHILD_QUALITY_HIGH, 0, 1, TRUE);
    layout->End();
    layout->AddControl(DLG_OPT_GR_CHILD_ADVANCED, 3, 0, TRUE);
    layout->End();
}

}  // namespace

int DlgOptGrProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<GraphicsPage>::Proc(hdr, msgData, result);
}
