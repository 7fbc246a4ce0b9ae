// The interface's graphics device: its display mode with the fallbacks, the video-card warning and
// the driver-error handler.
#include "Client/Ui/UiStartupInt.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Client/Alert/Alert.h"
#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Gr/GrDevice.h"

namespace {

constexpr unsigned kTextContinue = 56;
constexpr unsigned kTextUnsupportedCard = 57;
constexpr unsigned kTextDriverError = 58;
constexpr unsigned kUrlVideoCards = 2;
constexpr unsigned kUrlDriverError = 6;

struct DisplayMode {
    u32 width, height, bits, refresh;
    // Width decides first, then height, colour depth and refresh rate. The order matters little in
    // itself, but it must agree with operator== so that sorting brings equal modes together.
    bool operator<(const DisplayMode &o) const {
        return std::tie(width, height, bits, refresh) < std::tie(o.width, o.height, o.bits, o.refresh);
    }
    bool operator==(const DisplayMode &o) const = default;
};

std::vector<DisplayMode> QueryModes() {
    std::vector<DisplayMode> modes;
    DisplayMode mode;
    // The index runs up until the query fails, which ends the list; a failure at index 0 leaves it
    // empty.
    for (u32 index = 0; GrDeviceQueryMode(0, 0, index, &mode.width, &mode.height, &mode.bits, &mode.refresh);
         ++index)
        modes.push_back(mode);
    // The sort has to come first, because std::unique drops only neighbouring duplicates.
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}

void SetMetric(HGrDevice device, u32 mode, u32 metric, u32 value) {
    GrDeviceSetModeMetric(device, mode, metric, value);
}

bool ValidateIn(HGrDevice device, u32 mode) {
    // Validation takes no mode argument, so the mode to be tested has to be selected first.
    GrDeviceSetMode(device, mode);
    return GrDeviceValidate(device);
}

// Full-screen fallbacks, each tried in turn.
bool TryFallbacks(HGrDevice device) {
    // The first attempt keeps the requested size and gives up only antialiasing and the fixed
    // refresh rate. Both stay at 0 for the sizes tried afterwards.
    SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 0);
    SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 0);
    SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
    if (ValidateIn(device, GR_MODE_FULLSCREEN))
        return true;
    // Goes from largest to smallest, with 32 bits before 16 at the same size; the first that
    // validates stays set on the device.
    static const u32 kSizes[][3] = {{1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const auto &size : kSizes) {
        SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, size[0]);
        SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, size[1]);
        SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, size[2]);
        // Full screen is still selected from the ValidateIn call above, so only the metrics change
        // between attempts.
        if (GrDeviceValidate(device))
            return true;
    }
    return false;
}

// Scripted runs pick their window: VY_WINDOW_SIZE=WxH is a plain window of that size.
bool ForcedWindowSize(u32 *width, u32 *height) {
    const char *text = getenv("VY_WINDOW_SIZE");
    unsigned w = 0, h = 0;
    char end = 0;
    // The trailing %c catches leftovers: "800x600" fills two fields and passes, "800x600a" fills
    // three and "800" only one, and both are refused. An unset or empty variable is refused
    // without a log line.
    if (!text || sscanf(text, "%ux%u%c", &w, &h, &end) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192) {
        if (text && *text)
            LogMsg(LOG_TYPE_ERROR, "VY_WINDOW_SIZE \"%s\" is not WxH (64 to 8192); ignored", text);
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

}  // namespace

// The caller owns the returned device. Null means that the device could not be created or that no
// mode validated, fallbacks included.
HGrDevice UiDeviceCreate(const LoginDefaults *block) {
    HGrDevice device = GrDeviceCreate(0, 0, nullptr);
    if (!device)
        return nullptr;
    const std::vector<DisplayMode> modes = QueryModes();
    DisplayMode want = {PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y), 24, 0};
    // Tests the wanted size and depth against the display's list; ~0u accepts whatever refresh
    // rate is listed.
    auto offered = [&](u32 refresh) {
        return std::any_of(modes.begin(), modes.end(), [&](const DisplayMode &m) {
            return m.width == want.width && m.height == want.height && m.bits == want.bits &&
                   (refresh == ~0u || m.refresh == refresh);
        });
    };
    // A size the display does not list, or a request for the safe mode, gives 800 by 600.
    // Otherwise the stored refresh rate is used only if listed for that size: with 1024 by 768
    // listed at 60 alone and 75 stored, the size stays and the rate remains 0.
    if (!offered(~0u) || (block && block->safeDisplayMode))
        want = {800, 600, 24, 0};
    else if (offered(PrefGetValue(PREF_VALUE_REFRESH)))
        want.refresh = PrefGetValue(PREF_VALUE_REFRESH);

    SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(PREF_VALUE_WINDOW_POS_X));
    SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(PREF_VALUE_WINDOW_POS_Y));
    u32 forcedWidth = 0, forcedHeight = 0;
    const bool forced = ForcedWindowSize(&forcedWidth, &forcedHeight);
    SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, forced ? forcedWidth : PrefGetValue(PREF_VALUE_WINDOW_SIZE_X));
    SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT,
              forced ? forcedHeight : PrefGetValue(PREF_VALUE_WINDOW_SIZE_Y));
    // Real windows stay on the display's work area; a test window keeps its asked size.
    SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_FIXED_SIZE, forced ? 1 : 0);
    SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, want.width);
    SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, want.height);
    SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, want.refresh);
    SetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
    // Both modes get the same picture settings, so these do not depend on which mode is validated
    // below.
    for (u32 mode : {u32(GR_MODE_WINDOWED), u32(GR_MODE_FULLSCREEN)}) {
        SetMetric(device, mode, GR_METRIC_GAMMA, PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA));
        SetMetric(device, mode, GR_METRIC_VSYNC, PrefGetFlag(PREF_FLAG_VERTICAL_SYNC));
        SetMetric(device, mode, GR_METRIC_ANTIALIAS, u32(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE)));
        SetMetric(device, mode, GR_METRIC_SHADER_LEVEL, u32(PrefGetEnum(PREF_ENUM_SHADER_QUALITY)));
        SetMetric(device, mode, GR_METRIC_TEXTURE_FILTER, PrefGetValue(PREF_VALUE_TEX_FILTER_MODE));
    }
    GrDeviceSetTitle(device, u"Veyrmont");

    const bool windowed = forced || PrefGetFlag(PREF_FLAG_WINDOWED) || ParamGetFlag(PARAM_WINDOWED);
    // A forced window size overrides everything. Without one, PARAM_MCE selects full screen even
    // when a windowed setting is on.
    if (!forced && (ParamGetFlag(PARAM_MCE) || !windowed)) {
        if (ValidateIn(device, GR_MODE_FULLSCREEN))
            return device;
    } else {
        // A one-time move of the old borderless flag into the borderless value.
        if (PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
            // The value is written before it is read for the metric below, so the move already
            // counts in this start. Clearing the flag keeps later starts from overwriting the
            // player's own choice.
            PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
            PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
        }
        SetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, forced ? 0 : PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS));
        if (ValidateIn(device, GR_MODE_WINDOWED))
            return device;
    }
    // Reached when the chosen mode failed, windowed or not; a window that cannot be validated
    // therefore ends up in full screen.
    if (TryFallbacks(device))
        return device;
    HandleClose(device);
    return nullptr;
}

namespace {

// Video cards by vendor with inclusive device-id ranges.
struct CardRange {
    u32 vendor, first, last;
};
// These cards warn on every check, because this table is consulted before the remembered device.
constexpr CardRange kAlwaysWarn[] = {
    {0x10DE, 0x20, 0x20}, {0x10DE, 0x28, 0x2D}, {0x10DE, 0x2E, 0x2F},
    {0x10DE, 0xA0, 0xA0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// For these vendors only the devices in kWarnOnce warn; a new device of any other vendor warns
// without a table entry.
constexpr u32 kKnownVendors[] = {0x1002, 0x10DE, 0x8086};
constexpr CardRange kWarnOnce[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x100, 0x10F},   {0x10DE, 0x110, 0x11F},   {0x10DE, 0x150, 0x15F},
};

template <size_t N>
bool InTable(const CardRange (&table)[N], u32 vendor, u32 device) {
    // Both ends count: the row {0x10DE, 0x28, 0x2D} covers 0x28 and 0x2D but not 0x2E.
    return std::any_of(std::begin(table), std::end(table), [&](const CardRange &r) {
        return r.vendor == vendor && device >= r.first && device <= r.last;
    });
}

// The warning: the game window steps aside for the question; on Yes it comes back and its
// settings are applied again.
bool PlayerAcceptsCard(HGrDevice device) {
    HWND window = (HWND)GrDeviceGetWindow(device);
    OsWindowMinimize(window);
    // On a refusal the window is left minimized.
    if (!AlertAsk(ConstTxtEmbGet(kTextUnsupportedCard), ConstTxtEmbGet(kTextContinue), kUrlVideoCards))
        return false;
    OsWindowRestore(window);
    // Accepting is not enough by itself: the device must also validate again, so false can follow
    // a Yes.
    return GrDeviceValidate(device);
}

}  // namespace

// Not a pure query, since it may store the device id. For vendor 0x8086 and device 0x2562, the
// first call stores the id and returns TRUE from kWarnOnce; the next finds the id stored and
// returns FALSE.
BOOL UiVideoCardWarns(u32 vendor, u32 device) {
    if (InTable(kAlwaysWarn, vendor, device))
        return TRUE;
    if (device == PrefGetValue(PREF_VALUE_LAST_DEVICE))
        return FALSE;
    // Stored before the verdict and before any question is asked, so the player's answer does not
    // affect whether the warning returns.
    PrefSetValue(PREF_VALUE_LAST_DEVICE, device);
    if (std::find(std::begin(kKnownVendors), std::end(kKnownVendors), vendor) != std::end(kKnownVendors))
        return InTable(kWarnOnce, vendor, device);
    return TRUE;
}

// TRUE means carry on, either because no warning was due or because the player accepted and the
// device validated.
BOOL UiDeviceCheckCard(HGrDevice device) {
    if (!UiVideoCardWarns(GrDeviceGetMetric(device, GR_METRIC_VENDOR_ID), GrDeviceGetMetric(device, GR_METRIC_DEVICE_ID)))
        return TRUE;
    return PlayerAcceptsCard(device);
}

// Quitting comes last, after the player has been told and the log line written. Neither argument
// is used, so the handler does the same for every error it receives.
void UiDeviceOnDriverError(const EventHdr *, const void *) {
    AlertShow(ConstTxtEmbGet(kTextDriverError), kUrlDriverError);
    LogMsg(LOG_TYPE_ERROR, "Driver internal error encountered.");
    EventQuitContext();
}
