// The district picker: region table, district names and drop list entry values.
#include "Client/Ui/Controls/UiCtlDistrict.h"

#include "Base/Lang/LangApi.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Net/GameLib/GmLib.h"

namespace {

constexpr u32 TEXT_DISTRICT_NAME = 68160;

// The language a territory's districts are named by; -1 for the district's own.
i32 TerritoryNameLanguage(i32 territory) {
    // Used in two places that must agree: UiDistrictGetNameText shows this language in place of
    // the district's own, and the dialog lists it as the choice. Territories 5 and 6 share
    // LANGUAGE_CHS, so the language alone doesn't tell them apart.
    switch (territory) {
    case 1:
        return LANGUAGE_KOREAN;
    case 3:
        return LANGUAGE_CHT;
    case 4:
        return LANGUAGE_JPN;
    case 5:
    case 6:
        return LANGUAGE_CHS;
    default:
        return -1;
    }
}

}  // namespace

// Several territories can share a region, as 1, 3 and 4 share region 3. An unknown territory is
// logged and gives UI_DISTRICT_REGIONS, one past the last region. DlgGetSelection holds the
// reverse mapping, so a change here needs one there.
unsigned UiDistrictGetRegion(i32 territory) {
    switch (territory) {
    case 0:
        return 0;
    case 1:
    case 3:
    case 4:
        return 3;
    case 2:
        return 4;
    case 5:
        return 2;
    case 6:
        return 1;
    case UI_TERRITORY_INTERNATIONAL:
        return 5;
    default:
        LogMsg(LOG_TYPE_ERROR, "District: territory %d has no region", territory);
        return UI_DISTRICT_REGIONS;
    }
}

u32 UiDistrictGetRegionText(unsigned region) {
    static const u32 kText[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
    return region < UI_DISTRICT_REGIONS ? kText[region] : 0;
}

// Joins region name and language name where both are known. Region 5 and a language out of range
// give the region name alone, and an unknown territory an empty string. Territory 1 with any
// language becomes text 68162 with the name of LANGUAGE_KOREAN.
const char16_t *UiDistrictGetNameText(i32 territory, i32 language) {
    const unsigned region = UiDistrictGetRegion(territory);
    if (region == UI_DISTRICT_REGIONS)
        return u"";
    const char16_t *regionName = TextEncodeId(UiDistrictGetRegionText(region));
    if (region == 5)
        return regionName;
    const i32 named = TerritoryNameLanguage(territory);
    const i32 nameLanguage = named < 0 ? language : named;
    if (nameLanguage < 0 || nameLanguage >= LANGUAGES)
        return regionName;
    const char16_t *languageName = TextEncodeId(LangGetNameText(LANGUAGE(nameLanguage)));
    return TextEncode(TEXT_DISTRICT_NAME, TEXT_PARAM_CODED_1, regionName, TEXT_PARAM_CODED_2, languageName, 0);
}

// Packs an entry into the drop list's 32-bit item value: territory in bits 24 to 31, language in
// 16 to 23, kind in 12 to 15 and the number below. Territory 2, language 3, kind 1 and number 5
// give 0x02031005. The mask on the language keeps the sign bits of a negative one out of the
// territory.
u32 UiDistrictEntryEncode(const UiDistrictEntry &entry) {
    return (u32(entry.territory) << 24) | ((u32(entry.language) << 16) & 0xFFFFFFu) | ((entry.kind & 0xF) << 12) |
           (entry.number & UI_DISTRICT_NUMBER_MAX);
}

// Reads the two bytes as i8, so a negative territory or language comes back with its sign: 0xFF
// becomes -1.
UiDistrictEntry UiDistrictEntryDecode(u32 value) {
    return {(value >> 12) & 0xF, i32(i8(value >> 24)), i32(i8(value >> 16)), value & UI_DISTRICT_NUMBER_MAX};
}

// ---- the control ------------------------------------------------------------------------------------

namespace {

constexpr u32 CHILD_LIST = 0;
constexpr u32 CHILD_SELECTION_DIALOG = 1;
constexpr u32 CHILD_CONFIRM = 2;
constexpr u32 TEXT_ENTRY = 68159;
constexpr u32 TEXT_ANY_DISTRICT = 68155;
constexpr u32 TEXT_DISTRICT_NUMBER = 68157;
constexpr u32 TEXT_MORE = 68165;
constexpr u32 TEXT_CONFIRM_TRAVEL = 1144;
constexpr u32 MAP_KIND_NO_OTHER_DISTRICTS = 19;
// Each field holds its "none" value. A new control starts with this as both current and shown.
constexpr UiDistrict kNoDistrict = {UI_MISSION_NONE, UI_TERRITORIES, UI_LANGUAGE_NONE, 0xFFFFFFFFu};

enum : u32 {
    WAIT_TYPE_COUNTS = 0,
    WAIT_TYPE_TRAVEL = 1,
    WAIT_TYPE_SELECTION_DIALOG = 2,
    WAIT_TYPE_CONFIRM = 3,
    WAIT_TYPES = 4,
};

// current is what UI_CTL_DISTRICT_MSG_SET_CURRENT stored; shown runs ahead of it while the user
// picks and goes back to it when a pick is cancelled. The list is enabled only while waits is 0.
struct UiCtlDistrict {
    FrameId m_frameId;
    UiDistrict current;   // "A": what the list is built for
    UiDistrict shown;     // "B": what the list last showed as selected
    u32 waits;
};

UiCtlDistrict *Obj(const FrameMsgHdr *hdr) {
    auto *ptr = static_cast<UiCtlDistrict *>(*hdr->param);
    ASSERT(ptr && "ptr");
    return ptr;
}

FrameId List(const UiCtlDistrict *obj) {
    return FrameGetChild(obj->m_frameId, CHILD_LIST);
}

// Districts of a language the counts do not keep count as one.
u32 CountOf(u32 mission, i32 territory, i32 language, bool *known) {
    *known = UiDistrictCountsQueryState(mission, territory) != UI_DISTRICT_COUNTS_NONE && language >= 0 &&
             language < i32(UI_DISTRICT_COUNT_LANGUAGES);
    // Without a known count the answer is 1, so callers still have a district to list; known tells
    // that assumed 1 from a counted one.
    return *known ? UiDistrictCountsGet(mission, territory, unsigned(language)) : 1;
}

// Clamps to 1 up to UI_DISTRICT_NUMBER_MAX: a count of 0 still lists number 1, and a number past
// the maximum would not fit the number bits of an entry value.
u32 ListedCount(u32 mission, i32 territory, i32 language) {
    bool known;
    const u32 count = CountOf(mission, territory, language, &known);
    if (count > UI_DISTRICT_NUMBER_MAX)
        LogMsg(LOG_TYPE_ERROR, "District: %u districts listed as %u", count, UI_DISTRICT_NUMBER_MAX);
    return count == 0 ? 1 : count > UI_DISTRICT_NUMBER_MAX ? UI_DISTRICT_NUMBER_MAX : count;
}

// A number the counts say does not exist is sent as any district.
UiDistrict ApplyCountRule(UiDistrict district) {
    // Needs both conditions: only a count of 0 that is really known turns the number into 0, which
    // means any district. An unknown count gives 1 and leaves the number alone.
    bool known;
    if (CountOf(district.mission, district.territory, district.language, &known) == 0 && known)
        district.instance = 0;
    return district;
}

// Must encode as AddAny and AddNumber do, because Rebuild and Show look an entry up by its exact
// value.
u32 EntryValueOf(const UiDistrict &d) {
    return UiDistrictEntryEncode({d.instance ? UI_DISTRICT_ENTRY_NUMBER : UI_DISTRICT_ENTRY_ANY, d.territory,
                                  d.language, d.instance});
}

void AddAny(FrameId list, i32 territory, i32 language) {
    const char16_t *text = TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED_1, UiDistrictGetNameText(territory, language),
                                      TEXT_PARAM_CODED_2, TextEncodeId(TEXT_ANY_DISTRICT), 0);
    CtlDropListAddItem(list, text, UiDistrictEntryEncode({UI_DISTRICT_ENTRY_ANY, territory, language, 0}));
}

void AddNumber(FrameId list, i32 territory, i32 language, u32 number) {
    const char16_t *text = TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED_1, UiDistrictGetNameText(territory, language),
                                      TEXT_PARAM_CODED_2, TextEncode(TEXT_DISTRICT_NUMBER, TEXT_PARAM_NUM_1, number, 0),
                                      0);
    CtlDropListAddItem(list, text, UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, territory, language, number}));
}

void AddEntryOf(FrameId list, const UiDistrict &d) {
    if (d.instance)
        AddNumber(list, d.territory, d.language, d.instance);
    else
        AddAny(list, d.territory, d.language);
}

// The "more" entry matches on kind alone, whatever its other fields hold, and the number counts
// only for numbered entries.
bool EntriesMatch(const UiDistrictEntry &a, const UiDistrictEntry &b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == UI_DISTRICT_ENTRY_MORE)
        return true;
    return a.territory == b.territory && a.language == b.language &&
           (a.kind != UI_DISTRICT_ENTRY_NUMBER || a.number == b.number);
}

// The last entry with the value, or -1.
u32 FindValue(FrameId list, u32 value) {
    u32 found = CTL_DROPLIST_INDEX_NULL;
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i) {
        if (CtlDropListGetItemValue(list, i) == value)
            found = i;
    }
    return found;
}

// True when the territory has a district that differs from a: any language will do in another
// territory, but in a's own one it takes a second language.
bool TerritoryOffersOther(const UiDistrict &a, i32 territory) {
    unsigned count = 0;
    const LANGUAGE *languages = GmGetDistrictLanguages(unsigned(territory), &count);
    if (!count)
        return false;
    if (territory != a.territory)
        return true;
    for (unsigned i = 0; i < count; ++i) {
        if (languages[i] != a.language)
            return true;
    }
    return false;
}

// Fills the list for current in this order: any district, the numbers, the shown district if it
// isn't among them, other languages, the way to or from international districts, and "more". It
// then puts the old selection back, or falls back to the entry of current.
void Rebuild(UiCtlDistrict *obj) {
    const FrameId list = List(obj);
    const UiDistrict &a = obj->current;
    const UiDistrict &b = obj->shown;

    // The selection is read before the list is cleared, since afterwards the old entry's value is
    // gone. UI_DISTRICT_ENTRY_NONE marks that nothing was selected.
    const u32 selected = CtlDropListGetSelection(list);
    UiDistrictEntry before = {UI_DISTRICT_ENTRY_NONE, UI_TERRITORIES, UI_LANGUAGE_NONE, 0xFFFFFFFFu};
    if (selected != CTL_DROPLIST_INDEX_NULL)
        before = UiDistrictEntryDecode(CtlDropListGetItemValue(list, selected));

    const LANGUAGE uiLanguage = UiLanguageGet(0);
    const int account = VcGetAccountTerritory();
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);

    AddAny(list, a.territory, a.language);
    const u32 count = ListedCount(a.mission, a.territory, a.language);
    for (u32 n = 1; n <= count; ++n)
        AddNumber(list, a.territory, a.language, n);
    // With 3 districts counted and current number 5 the list runs any, 1, 2, 3, 5, so current has
    // an entry even when its number is above the count.
    if (a.instance > count)
        AddNumber(list, a.territory, a.language, a.instance);

    // shown gets its own entry only when it isn't listed yet: another territory or language, or a
    // number above count that isn't current's own. Show depends on this to find it.
    if (b.mission != UI_MISSION_NONE &&
        (b.territory != a.territory || b.language != a.language || (b.instance > count && b.instance != a.instance)))
        AddEntryOf(list, b);

    unsigned languageCount = 0;
    const LANGUAGE *languages = GmGetDistrictLanguages(unsigned(a.territory), &languageCount);
    for (unsigned i = 0; i < languageCount; ++i) {
        const LANGUAGE l = languages[i];
        // Of the territory's other languages only language 0 and the interface language are
        // offered here; the rest are left to the dialog.
        if (l != a.language && (l == 0 || l == uiLanguage))
            AddAny(list, a.territory, l);
    }

    const bool internationalAllowed = GmTerritoryIsCompatible(unsigned(account), UI_TERRITORY_INTERNATIONAL);
    // Ids from the server at or past the table's end are no map: their kind is not asked.
    const bool noOtherDistricts = a.mission < UI_MISSION_NONE && internationalAllowed &&
                                  ConstMissionGetClientData(a.mission)->mapType == MAP_KIND_NO_OTHER_DISTRICTS;
    if (!noOtherDistricts) {
        // Only whether one territory qualifies matters here, so the loop stops at the first hit
        // and the order has no effect on the list.
        static const i32 kOrder[] = {0, 2, 1, 4, 3, 6, 5, UI_TERRITORY_INTERNATIONAL};
        bool other = false;
        for (i32 t : kOrder) {
            if (GmTerritoryIsCompatible(unsigned(account), t) && TerritoryOffersOther(a, t)) {
                other = true;
                break;
            }
        }
        if (other) {
            if (a.territory == UI_TERRITORY_INTERNATIONAL) {
                // Despite their names, the first preference is used as a territory and the second
                // as a language. The stored pair is offered only if both are in range, the
                // territory is compatible with the account and GmGetDistrictLanguage returns the
                // language unchanged; otherwise the account's own territory is offered.
                const u32 t = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2);
                const u32 l = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE);
                if (t < u32(UI_TERRITORIES) && l < UI_DISTRICT_COUNT_LANGUAGES &&
                    GmTerritoryIsCompatible(unsigned(account), i32(t)) &&
                    GmGetDistrictLanguage(t, LANGUAGE(l)) == LANGUAGE(l))
                    AddAny(list, i32(t), i32(l));
                else
                    AddAny(list, account, GmGetDistrictLanguage(unsigned(account), uiLanguage));
            } else if (internationalAllowed) {
                AddAny(list, UI_TERRITORY_INTERNATIONAL,
                       GmGetDistrictLanguage(unsigned(UI_TERRITORY_INTERNATIONAL), LANGUAGE(0)));
            }
            CtlDropListAddItem(list, TextEncodeId(TEXT_MORE), UI_DISTRICT_ENTRY_MORE_VALUE);
        }
    }

    // Matching is by EntriesMatch, so the user's choice survives a rebuild wherever an equal entry
    // exists again, and the last equal one wins.
    if (before.kind != UI_DISTRICT_ENTRY_NONE) {
        u32 match = CTL_DROPLIST_INDEX_NULL;
        const u32 entries = CtlDropListGetCount(list);
        for (u32 i = 0; i < entries; ++i) {
            if (EntriesMatch(UiDistrictEntryDecode(CtlDropListGetItemValue(list, i)), before))
                match = i;
        }
        if (match != CTL_DROPLIST_INDEX_NULL) {
            CtlDropListSetSelection(list, match);
            return;
        }
    }
    // current's entry was added above, as any district for number 0 and as a number otherwise, so
    // this lookup finds it.
    const u32 own = FindValue(list, EntryValueOf(a));
    ASSERT(own != CTL_DROPLIST_INDEX_NULL);
    CtlDropListSetSelection(list, own);
}

// shown is stored before Rebuild because Rebuild adds an entry for it. Rebuild may restore the old
// selection, so the new one has to be set afterwards.
void Show(UiCtlDistrict *obj, const UiDistrict &district) {
    if (district == obj->shown)
        return;
    obj->shown = district;
    Rebuild(obj);
    const u32 index = FindValue(List(obj), EntryValueOf(obj->shown));
    const bool entryWasFound = index != CTL_DROPLIST_INDEX_NULL;
    ASSERT(entryWasFound);
    CtlDropListSetSelection(List(obj), index);
}

void ApplyEnable(UiCtlDistrict *obj) {
    FrameEnable(List(obj), FrameIsEnabled(obj->m_frameId) && !obj->waits);
}

// Waits are separate bits, so ending one doesn't enable the list while another is pending.
// ApplyEnable runs only when waits goes between zero and non-zero: adding COUNTS to a pending
// TRAVEL turns 2 into 3 and changes nothing.
void SetWait(UiCtlDistrict *obj, u32 waitType, bool set) {
    ASSERT(waitType < WAIT_TYPES);
    const bool waited = obj->waits != 0;
    if (set)
        obj->waits |= 1u << waitType;
    else
        obj->waits &= ~(1u << waitType);
    if (waited != (obj->waits != 0))
        ApplyEnable(obj);
}

// Asks for the travel by broadcast and keeps the list disabled until EndTravelWait. sent is a
// local, so its address is good only during the broadcast.
void Travel(UiCtlDistrict *obj, const UiDistrict &district) {
    UiDistrict sent = ApplyCountRule(district);
    FrameBroadcastMsg(UI_MSG_TRAVEL_TO_DISTRICT, &sent, nullptr);
    SetWait(obj, WAIT_TYPE_TRAVEL, true);
}

void NotifySelect(UiCtlDistrict *obj, const UiDistrict &district) {
    UiDistrict sent = ApplyCountRule(district);
    FrameNotify(obj->m_frameId, UI_CTL_DISTRICT_NOTIFY_SELECT, &sent, nullptr);
}

// Shows current again, so a pick that led nowhere doesn't stay selected.
void EndTravelWait(UiCtlDistrict *obj) {
    SetWait(obj, WAIT_TYPE_TRAVEL, false);
    Show(obj, obj->current);
}

// A pick is shown first. Outside travel mode the owner is then notified; in travel mode the user
// is asked to confirm, unless the pick is where they already are. The "more" entry opens the
// dialog in both modes.
void OnListSelect(UiCtlDistrict *obj, u32 index, bool travelMode) {
    if (index == CTL_DROPLIST_INDEX_NULL)
        return;
    // Decoded before Show, which can rebuild the list and make index meaningless.
    const UiDistrictEntry entry = UiDistrictEntryDecode(CtlDropListGetItemValue(List(obj), index));
    const UiDistrict &a = obj->current;
    UiDistrict picked;
    bool dialog = false;
    switch (entry.kind) {
    case UI_DISTRICT_ENTRY_ANY:
        picked = {a.mission, entry.territory, entry.language, 0};
        break;
    case UI_DISTRICT_ENTRY_NUMBER:
        picked = {a.mission, entry.territory, entry.language, entry.number};
        break;
    default:
        // "More" names no district of its own, so the dialog starts from current with any number.
        picked = {a.mission, a.territory, a.language, 0};
        dialog = true;
        break;
    }
    Show(obj, picked);
    if (dialog) {
        ASSERT(!FrameGetChild(obj->m_frameId, CHILD_SELECTION_DIALOG) && "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
        const FrameId dlg = FrameCreate(obj->m_frameId, travelMode ? 0x1010u : u32(FRAME_STYLE_MODAL), CHILD_SELECTION_DIALOG,
                                        UiCtlDistrictDlgProc, nullptr, nullptr);
        FrameSendMsg(dlg, UI_CTL_DISTRICT_DLG_MSG_INIT, &picked, nullptr);
        SetWait(obj, WAIT_TYPE_SELECTION_DIALOG, true);
        return;
    }
    if (!travelMode) {
        NotifySelect(obj, picked);
        return;
    }
    const UiDistrict here = {MissionCliGetMission(), VcGetCurrentTerritory(), MissionCliGetLanguage(),
                             MissionCliGetDistrictNumber()};
    if (picked == here)
        return;
    const FrameId box = FrameCreate(obj->m_frameId, DLG_MSG_STYLE_WIDE | DLG_MSG_STYLE_IMAGE_1 |
                                                        DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO,
                                    CHILD_CONFIRM, UiCtlMsgBoxProc,
                                    const_cast<char16_t *>(TextEncodeId(TEXT_CONFIRM_TRAVEL)), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, const_cast<char16_t *>(TextEncodeId(25)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, const_cast<char16_t *>(TextEncodeId(26)), nullptr);
    // The answer arrives in OnNotify, which travels to shown; with the list disabled by this wait,
    // the user can't pick another meanwhile.
    SetWait(obj, WAIT_TYPE_CONFIRM, true);
}

void OnNotify(UiCtlDistrict *obj, const FrameMsgNotify *n, bool travelMode) {
    if (n->controlId == CHILD_LIST) {
        if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED) {
            const FrameId list = List(obj);
            // The list is closed again at once and opens for good only with fresh counts: either
            // now, after a rebuild, or when UI_MSG_DISTRICT_COUNTS answers the request.
            CtlDropListClose(list);
            if (UiDistrictCountsQueryState(obj->current.mission, obj->current.territory) == UI_DISTRICT_COUNTS_FRESH) {
                Rebuild(obj);
                CtlDropListOpen(list);
            } else {
                UiDistrictCountsRequest(obj->current.mission, obj->current.territory);
                SetWait(obj, WAIT_TYPE_COUNTS, true);
            }
        } else if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            OnListSelect(obj, u32(uintptr_t(n->notifyData)), travelMode);
        }
    } else if (n->controlId == CHILD_SELECTION_DIALOG) {
        if (n->notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_OK) {
            const UiDistrict picked = *static_cast<const UiDistrict *>(n->notifyData);
            SetWait(obj, WAIT_TYPE_SELECTION_DIALOG, false);
            if (travelMode)
                Travel(obj, picked);
            else
                NotifySelect(obj, picked);
        } else if (n->notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL) {
            SetWait(obj, WAIT_TYPE_SELECTION_DIALOG, false);
            // Takes back what the dialog's CHANGED notifications showed while it was open.
            Show(obj, obj->current);
        } else if (n->notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED) {
            Show(obj, *static_cast<const UiDistrict *>(n->notifyData));
        }
    } else if (n->controlId == CHILD_CONFIRM) {
        if (n->notifyId == DLG_MSG_NOTIFY_YES) {
            SetWait(obj, WAIT_TYPE_CONFIRM, false);
            Travel(obj, obj->shown);
        } else if (n->notifyId == DLG_MSG_NOTIFY_NO) {
            SetWait(obj, WAIT_TYPE_CONFIRM, false);
            Show(obj, obj->current);
        }
    }
}

// A number above the maximum wouldn't fit an entry value, so it is taken as any district. Setting
// the same district again does nothing, so an open list isn't closed for it.
void SetCurrent(UiCtlDistrict *obj, UiDistrict district) {
    if (district.instance > UI_DISTRICT_NUMBER_MAX) {
        LogMsg(LOG_TYPE_ERROR, "District: number %u shown as any district", district.instance);
        district.instance = 0;
    }
    if (district == obj->current)
        return;
    obj->current = district;
    CtlDropListClose(List(obj));
    // Rebuild is needed even when shown already equals the new current, as Show returns early
    // then.
    Rebuild(obj);
    // A disabled list means that a wait is pending or the control itself is disabled; the pick on
    // show is then left in place.
    if (FrameIsEnabled(List(obj)))
        Show(obj, obj->current);
}

}  // namespace

int UiCtlDistrictProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const bool travelMode = (hdr->styles & UI_CTL_DISTRICT_STYLE_TRAVEL) != 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *obj = new UiCtlDistrict{hdr->frameId, kNoDistrict, kNoDistrict, 0};
        *hdr->param = obj;
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        const FrameId list = FrameCreate(hdr->frameId, 0x300, CHILD_LIST, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetListHeight(list, 150.0f);
        ApplyEnable(obj);
        FrameRegisterMsg(hdr->frameId, UI_MSG_PARTY_INVITE_ERROR);
        FrameRegisterMsg(hdr->frameId, UI_MSG_PREGAME_RESULT);
        FrameRegisterMsg(hdr->frameId, UI_MSG_PARTY_READY_STATE);
        FrameRegisterMsg(hdr->frameId, UI_MSG_DISTRICT_COUNTS);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Obj(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_ENABLE: {
        // The base handles the change first, then ApplyEnable reads the frame's state again and
        // adds the waits, so enabling the control doesn't enable a waiting list.
        const int answer = FrameDefProc(hdr, msgData, result);
        ApplyEnable(Obj(hdr));
        return answer;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(Obj(hdr), static_cast<const FrameMsgNotify *>(msgData), travelMode);
        return 0;
    case UI_CTL_DISTRICT_MSG_SET_CURRENT:
        SetCurrent(Obj(hdr), *static_cast<const UiDistrict *>(msgData));
        return 0;
    case UI_MSG_PARTY_INVITE_ERROR:
    case UI_MSG_PREGAME_RESULT:
        EndTravelWait(Obj(hdr));
        return 0;
    // This message ends the travel wait only when its first word is 0; the two above end it
    // whatever they carry.
    case UI_MSG_PARTY_READY_STATE:
        if (msgData && *static_cast<const u32 *>(msgData) == 0)
            EndTravelWait(Obj(hdr));
        return 0;
    case UI_MSG_DISTRICT_COUNTS: {
        UiCtlDistrict *obj = Obj(hdr);
        // The first word is the mission and the second the territory. Only an answer for current,
        // with a count wait pending, opens the list; other answers are ignored.
        const auto *words = static_cast<const u32 *>(msgData);
        if (words && words[0] == obj->current.mission && i32(words[1]) == obj->current.territory &&
            (obj->waits & (1u << WAIT_TYPE_COUNTS))) {
            SetWait(obj, WAIT_TYPE_COUNTS, false);
            Rebuild(obj);
            CtlDropListOpen(List(obj));
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const auto *m = static_cast<const FrameMsgMeasure *>(msgData);
        Coord2f size;
        const Coord2f bound = {m->available.x, 0};
        FrameMeasure(&size, List(Obj(hdr)), &bound);
        *m->size = {m->available.x, size.y};
        return 0;
    }
    case FRAME_MSG_SIZE: {
        const auto *s = static_cast<const FrameMsgSize *>(msgData);
        const FrameId list = List(Obj(hdr));
        Coord2f size;
        const Coord2f bound = {s->clientSize.x, 0};
        FrameMeasure(&size, list, &bound);
        const Coord2f pos = {0, 0};
        // A focusable control stretches its list to the full width; otherwise the list keeps its
        // measured width.
        const Coord2f rect = {(hdr->styles & FRAME_STYLE_FOCUSABLE) ? s->clientSize.x : size.x, size.y};
        FrameSetRect(list, &pos, &rect);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the selection dialog -----------------------------------------------------------------------

namespace {

// The last three are consecutive and in the order of widths, which is indexed with code -
// DLG_NUMBERS.
enum : u32 { DLG_OK = 0, DLG_CANCEL = 1, DLG_NUMBERS = 2, DLG_LANGUAGES = 3, DLG_REGIONS = 4 };
constexpr u32 TEXT_OK_TRAVEL = 687;
constexpr u32 TEXT_OK = 35;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_ALL_LANGUAGES = 3;

struct UiCtlDistrictDlg {
    FrameId m_frameId;
    float widths[3];   // numbers, languages, regions: the widest measured so far
    u32 mission;
    u32 m_waitingForDistrictCountUpdate;
};

UiCtlDistrictDlg *DlgObj(const FrameMsgHdr *hdr) {
    auto *ptr = static_cast<UiCtlDistrictDlg *>(*hdr->param);
    ASSERT(ptr && "ptr");
    return ptr;
}

FrameId Child(const UiCtlDistrictDlg *dlg, u32 code) {
    return FrameGetChild(dlg->m_frameId, code);
}

u32 SelectedValue(FrameId list, u32 none) {
    const u32 index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? none : CtlDropListGetItemValue(list, index);
}

// Leaves the selection alone and returns false if the value isn't listed, so callers can chain
// fallbacks.
bool SelectValue(FrameId list, u32 value) {
    const u32 index = FindValue(list, value);
    if (index == CTL_DROPLIST_INDEX_NULL)
        return false;
    CtlDropListSetSelection(list, index);
    return true;
}

// Derives a district from the three lists. Region 3 covers three territories, so there the
// language decides: LANGUAGE_JPN gives territory 4, and one that fits none gives UI_TERRITORIES. A
// list with nothing selected leads to a "none" value in the result, which IsComplete then rejects.
UiDistrict DlgGetSelection(const UiCtlDistrictDlg *dlg) {
    const u32 region = SelectedValue(Child(dlg, DLG_REGIONS), UI_DISTRICT_REGIONS);
    const i32 choice = i32(SelectedValue(Child(dlg, DLG_LANGUAGES), UI_LANGUAGE_NONE));
    const u32 number = SelectedValue(Child(dlg, DLG_NUMBERS), 0xFFFFFFFFu);
    i32 territory = UI_TERRITORIES;
    switch (region) {
    case 0:
        territory = 0;
        break;
    case 1:
        territory = 6;
        break;
    case 2:
        territory = 5;
        break;
    case 3:
        territory = choice == LANGUAGE_KOREAN ? 1 : choice == LANGUAGE_CHT ? 3 : choice == LANGUAGE_JPN ? 4 : UI_TERRITORIES;
        break;
    case 4:
        territory = 2;
        break;
    case 5:
        territory = UI_TERRITORY_INTERNATIONAL;
        break;
    default:
        break;
    }
    if (choice == UI_LANGUAGE_NONE)
        territory = UI_TERRITORIES;
    // The listed language may be only the one a territory is named by, so the district's language
    // is asked of GmGetDistrictLanguage rather than taken from the list.
    const i32 language = territory == UI_TERRITORIES
                             ? UI_LANGUAGE_NONE
                             : i32(GmGetDistrictLanguage(unsigned(territory), LANGUAGE(choice)));
    return {dlg->mission, territory, language, number};
}

// Number 0 is complete, since it means any district; 0xFFFFFFFF, the value for a number list
// without a selection, is not.
bool IsComplete(const UiDistrict &d) {
    return d.mission != UI_MISSION_NONE && d.territory != UI_TERRITORIES && d.language != UI_LANGUAGE_NONE &&
           d.instance != 0xFFFFFFFFu;
}

// A list with fewer than two entries leaves nothing to choose. The number list has "any district"
// plus at least number 1 once region and language give a territory, and stays disabled without
// one.
void DlgEnableLists(const UiCtlDistrictDlg *dlg) {
    for (u32 code : {DLG_NUMBERS, DLG_LANGUAGES, DLG_REGIONS}) {
        const FrameId list = Child(dlg, code);
        FrameEnable(list, !dlg->m_waitingForDistrictCountUpdate && CtlDropListGetCount(list) >= 2);
    }
}

// Region 5 has a single territory, checked directly; another region is offered as soon as one of
// its territories is compatible with the account.
bool RegionOffered(int account, unsigned region) {
    if (region == 5)
        return GmTerritoryIsCompatible(unsigned(account), UI_TERRITORY_INTERNATIONAL);
    for (i32 t = 0; t < UI_TERRITORIES; ++t) {
        if (UiDistrictGetRegion(t) == region && GmTerritoryIsCompatible(unsigned(account), t))
            return true;
    }
    return false;
}

// previous is read before the list is cleared. The selection falls back from the previous region
// to that of the current territory, and then to the first entry.
void DlgFillRegions(UiCtlDistrictDlg *dlg) {
    const FrameId list = Child(dlg, DLG_REGIONS);
    const u32 previous = SelectedValue(list, UI_DISTRICT_REGIONS);
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const int account = VcGetAccountTerritory();
    for (unsigned region : {0u, 4u, 3u, 1u, 2u, 5u}) {
        if (RegionOffered(account, region))
            CtlDropListAddItem(list, TextEncodeId(UiDistrictGetRegionText(region)), region);
    }
    if (!SelectValue(list, previous) && !SelectValue(list, UiDistrictGetRegion(VcGetCurrentTerritory())) &&
        CtlDropListGetCount(list)) {
        // The server's current territory is in no region offered to the account.
        LogMsg(LOG_TYPE_ERROR, "District: current territory %d not offered", VcGetCurrentTerritory());
        CtlDropListSetSelection(list, 0);
    }
    DlgEnableLists(dlg);
}

// Depends on the selected region, so regions have to be filled and selected first. The old
// language stays selected if the new region has it, otherwise the first one is taken.
void DlgFillLanguages(UiCtlDistrictDlg *dlg) {
    const FrameId list = Child(dlg, DLG_LANGUAGES);
    const u32 region = SelectedValue(Child(dlg, DLG_REGIONS), UI_DISTRICT_REGIONS);
    const u32 previous = SelectedValue(list, UI_LANGUAGE_NONE);
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    if (region == 5) {
        unsigned count = 0;
        const LANGUAGE *languages = GmGetDistrictLanguages(unsigned(UI_TERRITORY_INTERNATIONAL), &count);
        ASSERT(count && "outpostLanguageCount");
        // The single entry stands for all languages but still carries a real language, which
        // DlgGetSelection needs for a complete district.
        CtlDropListAddItem(list, TextEncodeId(TEXT_ALL_LANGUAGES), u32(languages[0]));
    } else if (region < UI_DISTRICT_REGIONS) {
        const int account = VcGetAccountTerritory();
        // One flag per language removes duplicates between territories and gives the list in
        // language order. Region 3 with territories 1, 3 and 4 compatible lists LANGUAGE_KOREAN,
        // LANGUAGE_CHT and LANGUAGE_JPN once each.
        bool offered[LANGUAGES] = {};
        for (i32 t = UI_TERRITORIES - 1; t >= 0; --t) {
            if (UiDistrictGetRegion(t) != region || !GmTerritoryIsCompatible(unsigned(account), t))
                continue;
            const i32 named = TerritoryNameLanguage(t);
            if (named >= 0) {
                offered[named] = true;
                continue;
            }
            unsigned count = 0;
            const LANGUAGE *languages = GmGetDistrictLanguages(unsigned(t), &count);
            for (unsigned i = 0; i < count; ++i) {
                if (languages[i] >= 0 && languages[i] < LANGUAGES)
                    offered[languages[i]] = true;
            }
        }
        for (int l = 0; l < LANGUAGES; ++l) {
            if (offered[l])
                CtlDropListAddItem(list, TextEncodeId(LangGetNameText(LANGUAGE(l))), u32(l));
        }
    }
    if (!SelectValue(list, previous) && CtlDropListGetCount(list))
        CtlDropListSetSelection(list, 0);
    DlgEnableLists(dlg);
}

// Reads the region and language lists, so they must be up to date. A wanted number above the count
// gets an entry of its own: count 3 and wanted 7 give any, 1, 2, 3, 7, while 0 asks for nothing
// extra. The old number stays selected if listed, otherwise any district is.
void DlgFillNumbers(UiCtlDistrictDlg *dlg, u32 wanted) {
    const UiDistrict sel = DlgGetSelection(dlg);
    const FrameId list = Child(dlg, DLG_NUMBERS);
    const u32 previous = SelectedValue(list, 0xFFFFFFFFu);
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    CtlDropListAddItem(list, TextEncodeId(TEXT_ANY_DISTRICT), 0);
    if (sel.territory != UI_TERRITORIES && sel.language != UI_LANGUAGE_NONE) {
        const u32 count = ListedCount(dlg->mission, sel.territory, sel.language);
        for (u32 n = 1; n <= count; ++n)
            CtlDropListAddItem(list, TextEncode(TEXT_DISTRICT_NUMBER, TEXT_PARAM_NUM_1, n, 0), n);
        if (wanted > count && wanted <= UI_DISTRICT_NUMBER_MAX)
            CtlDropListAddItem(list, TextEncode(TEXT_DISTRICT_NUMBER, TEXT_PARAM_NUM_1, wanted, 0), wanted);
    }
    if (!SelectValue(list, previous))
        CtlDropListSetSelection(list, 0);
    DlgEnableLists(dlg);
}

// Region 5 hides the language list, which keeps its one entry and selection for DlgGetSelection.
// The size is invalidated only on a change, because the layout skips a hidden list.
void DlgUpdateLanguageList(UiCtlDistrictDlg *dlg) {
    const FrameId list = Child(dlg, DLG_LANGUAGES);
    const bool shown = SelectedValue(Child(dlg, DLG_REGIONS), UI_DISTRICT_REGIONS) != 5;
    if (FrameIsShown(list) != shown) {
        FrameShow(list, shown);
        FrameInvalidateSize(dlg->m_frameId);
    }
}

bool DlgNotifySelection(UiCtlDistrictDlg *dlg, u32 notifyId) {
    UiDistrict sel = DlgGetSelection(dlg);
    if (!IsComplete(sel)) {
        LogMsg(LOG_TYPE_ERROR, "District: incomplete selection %u %d %d %u", sel.mission, sel.territory, sel.language,
               sel.instance);
        return false;
    }
    FrameNotify(dlg->m_frameId, notifyId, &sel, nullptr);
    return true;
}

// Goes from region to language to number because each list is filled from the selections before
// it. d.instance is passed to DlgFillNumbers so that a number above the count has an entry to
// select.
void DlgInit(UiCtlDistrictDlg *dlg, const UiDistrict &d) {
    dlg->mission = d.mission;
    DlgFillRegions(dlg);
    if (!SelectValue(Child(dlg, DLG_REGIONS), UiDistrictGetRegion(d.territory)))
        LogMsg(LOG_TYPE_ERROR, "District: territory %d not offered", d.territory);
    DlgFillLanguages(dlg);
    // For territories with a fixed name language the list holds that one, so it is looked for in
    // place of d.language.
    const i32 named = TerritoryNameLanguage(d.territory);
    if (!SelectValue(Child(dlg, DLG_LANGUAGES), u32(named >= 0 ? named : d.language)))
        LogMsg(LOG_TYPE_ERROR, "District: language %d not offered", d.language);
    DlgFillNumbers(dlg, d.instance);
    SelectValue(Child(dlg, DLG_NUMBERS), d.instance);
    DlgUpdateLanguageList(dlg);
}

void DlgOnNotify(UiCtlDistrictDlg *dlg, const FrameMsgNotify *n) {
    switch (n->controlId) {
    case DLG_OK:
        if (n->notifyId == CTL_BTN_NOTIFY_CLICK) {
            // Nothing complete to send (the server's values offered nothing): the picker still
            // hears that the dialog is gone, so its list does not stay disabled.
            if (!DlgNotifySelection(dlg, UI_CTL_DISTRICT_DLG_NOTIFY_OK))
                FrameNotify(dlg->m_frameId, UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL, nullptr, nullptr);
            // Comes after the notification, since destroying the frame deletes dlg.
            FrameDestroy(dlg->m_frameId);
        }
        break;
    case DLG_CANCEL:
        if (n->notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameNotify(dlg->m_frameId, UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL, nullptr, nullptr);
            FrameDestroy(dlg->m_frameId);
        }
        break;
    case DLG_REGIONS:
        if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            // Each fill reads the lists before it, so this order matters; the owner hears of the
            // change only when all three lists agree.
            DlgFillLanguages(dlg);
            DlgFillNumbers(dlg, 0);
            DlgUpdateLanguageList(dlg);
            DlgNotifySelection(dlg, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED);
        }
        break;
    case DLG_LANGUAGES:
        if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            DlgFillNumbers(dlg, 0);
            DlgNotifySelection(dlg, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED);
        }
        break;
    case DLG_NUMBERS:
        if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            DlgNotifySelection(dlg, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED);
        } else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED) {
            ASSERT(!dlg->m_waitingForDistrictCountUpdate && "!m_waitingForDistrictCountUpdate");
            const i32 territory = DlgGetSelection(dlg).territory;
            ASSERT(territory != UI_TERRITORIES && "TERRITORIES != selectedTerritory");
            const FrameId list = Child(dlg, DLG_NUMBERS);
            // As in the picker, the list opens for good only with fresh counts. Until they arrive
            // the flag disables all three lists, so the user can't change the selection the
            // request was made for.
            CtlDropListClose(list);
            if (UiDistrictCountsQueryState(dlg->mission, territory) == UI_DISTRICT_COUNTS_FRESH) {
                DlgFillNumbers(dlg, 0);
                CtlDropListOpen(list);
            } else {
                UiDistrictCountsRequest(dlg->mission, territory);
                dlg->m_waitingForDistrictCountUpdate = 1;
                DlgEnableLists(dlg);
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace

int UiCtlDistrictDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->styles |= FRAME_STYLE_TOPLEVEL;
        *base->baseProc = UiCtlDlgProc;
        *base->baseFlags = 0;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *dlg = new UiCtlDistrictDlg{hdr->frameId, {0, 0, 0}, UI_MISSION_NONE, 0};
        *hdr->param = dlg;
        const bool travel = (hdr->styles & FRAME_STYLE_FOCUSABLE) != 0;
        const FrameId ok = FrameCreate(hdr->frameId, 0x24300, DLG_OK, UiCtlBtnProc, nullptr, nullptr);
        FrameSetClassFlags(ok, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
        CtlBtnSetText(ok, TextEncodeId(travel ? TEXT_OK_TRAVEL : TEXT_OK));
        const FrameId cancel = FrameCreate(hdr->frameId, 0x22300, DLG_CANCEL, UiCtlBtnProc, nullptr, nullptr);
        FrameSetClassFlags(cancel, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
        CtlBtnSetText(cancel, TextEncodeId(TEXT_CANCEL));
        const FrameId numbers = FrameCreate(hdr->frameId, 0x300, DLG_NUMBERS, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetListHeight(numbers, 150.0f);
        FrameCreate(hdr->frameId, 0x300, DLG_LANGUAGES, UiCtlDropListProc, nullptr, nullptr);
        FrameCreate(hdr->frameId, 0x300, DLG_REGIONS, UiCtlDropListProc, nullptr, nullptr);
        DlgEnableLists(dlg);
        FrameRegisterMsg(hdr->frameId, UI_MSG_DISTRICT_COUNTS);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete DlgObj(hdr);
        *hdr->param = nullptr;
        break;
    case UI_CTL_DISTRICT_DLG_MSG_INIT:
        DlgInit(DlgObj(hdr), *static_cast<const UiDistrict *>(msgData));
        return 0;
    case FRAME_MSG_NOTIFY:
        DlgOnNotify(DlgObj(hdr), static_cast<const FrameMsgNotify *>(msgData));
        return 0;
    case UI_MSG_DISTRICT_COUNTS: {
        UiCtlDistrictDlg *dlg = DlgObj(hdr);
        const auto *words = static_cast<const u32 *>(msgData);
        if (words && words[0] == dlg->mission && i32(words[1]) == DlgGetSelection(dlg).territory &&
            dlg->m_waitingForDistrictCountUpdate) {
            // The flag is cleared before the lists are enabled and filled, because DlgEnableLists
            // keeps them disabled while it is set. Opening comes last, on the new entries.
            dlg->m_waitingForDistrictCountUpdate = 0;
            DlgEnableLists(dlg);
            DlgFillNumbers(dlg, 0);
            CtlDropListOpen(Child(dlg, DLG_NUMBERS));
        }
        return 0;
    }
    case FRAME_MSG_SIZE: {
        UiCtlDistrictDlg *dlg = DlgObj(hdr);
        const auto *s = static_cast<const FrameMsgSize *>(msgData);
        Rect2f margins = {0, 0, s->clientSize.x, s->clientSize.y};
        float buttonHeight = 0;
        // Placed from the right, so Cancel ends up outermost with OK to its left; the taller of
        // the two sets buttonHeight.
        for (u32 code : {DLG_CANCEL, DLG_OK}) {
            FrameMarginsParams params = {};
            FrameMarginsPlace(Child(dlg, code), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H,
                              &margins, &params);
            if (params.resultHeight > buttonHeight)
                buttonHeight = params.resultHeight;
        }
        // Placing the buttons used up width in margins, so the lists start again from the full
        // area less a strip of buttonHeight at the bottom.
        margins = {0, 0, s->clientSize.x, s->clientSize.y};
        FrameMarginsReserve(buttonHeight, FRAME_MARGINS_BOTTOM, &margins);
        for (u32 code : {DLG_NUMBERS, DLG_LANGUAGES}) {
            const FrameId list = Child(dlg, code);
            if (code == DLG_LANGUAGES && !FrameIsShown(list))
                continue;
            FrameMarginsParams params = {FrameMarginsParams::INPUT_MIN_WIDTH, dlg->widths[code - DLG_NUMBERS], 0, 0, 0, 0, 0};
            FrameMarginsPlace(list, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H, &margins, &params);
        }
        FrameMarginsParams params = {};
        FrameMarginsPlace(Child(dlg, DLG_REGIONS), FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H, &margins, &params);
        break;
    }
    case FRAME_MSG_MEASURE: {
        UiCtlDistrictDlg *dlg = DlgObj(hdr);
        const auto *m = static_cast<const FrameMsgMeasure *>(msgData);
        Coord2f ok, cancel;
        FrameMeasureUnbounded(&ok, Child(dlg, DLG_OK));
        FrameMeasureUnbounded(&cancel, Child(dlg, DLG_CANCEL));
        float widthSum = 0, listHeight = 0;
        for (u32 code : {DLG_NUMBERS, DLG_LANGUAGES, DLG_REGIONS}) {
            Coord2f size;
            FrameMeasureUnbounded(&size, Child(dlg, code));
            // widths keeps the largest size seen, so a column doesn't shrink when its entries get
            // shorter. Widths 60, 80 and 100 ask for 240, unless the two buttons together need
            // more.
            float &width = dlg->widths[code - DLG_NUMBERS];
            if (size.x > width)
                width = size.x;
            widthSum += width;
            if (size.y > listHeight)
                listHeight = size.y;
        }
        const float buttons = ok.x + cancel.x;
        *m->size = {buttons > widthSum ? buttons : widthSum, listHeight + (ok.y > cancel.y ? ok.y : cancel.y)};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
