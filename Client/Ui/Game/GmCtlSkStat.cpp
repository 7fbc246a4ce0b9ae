/*
 * Shows one stat of a skill as a small frame: an optional value text with an icon at its right
 * end. On creation the frame checks skill and stat type and asks GmCtlSkStatGetValueText for the
 * value; a text child is made only when there is one, so a missing child is what tells the later
 * steps that the icon stands alone. Measuring, sizing and painting all work from that child and
 * from the icon list, which all frames of the class share between class init and class uninit.
 * GmCtlSkStatHas is the separate question whether the skill has the stat at all.
 */
#include "Client/Ui/Game/GmCtlSkStat.h"

#include <algorithm>

#include "Base/File/File.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// One list for all stat frames, made in class init and closed in class uninit; OnPaint draws
// nothing while it is null.
HFrameImageList s_icons;

struct GmCtlSkStat {
    FrameId frameId;
    u32 skillId;
    u32 statType;
};

GmCtlSkStat *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<GmCtlSkStat *>(*hdr->param);
    ASSERT(obj);
    return obj;
}

const char16_t *Number(u32 value) {
    return TextEncode(GM_SKILL_TEXT_NUMBER, TEXT_PARAM_NUM_1, value, 0);
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    ASSERT(!*hdr->param && "!obj");
    const auto *param = static_cast<const GmCtlSkStatCreate *>(*static_cast<void **>(msgData));
    ASSERT(param && "msg.createParam");
    ASSERT(param->skillId < SKILLS);
    ASSERT(param->statType < GM_CTL_SKILL_STAT_TYPES);
    *hdr->param = new GmCtlSkStat{hdr->frameId, param->skillId, param->statType};
    // A null value leaves the frame without a text child. Code that looks the child up must
    // therefore accept 0.
    if (const char16_t *value = GmCtlSkStatGetValueText(param->skillId, param->statType)) {
        const FrameId text = FrameCreate(hdr->frameId, CTL_TEXT_STYLE_SINGLE_LINE | CTL_TEXT_STYLE_ALIGN_RIGHT,
                                         GM_CTL_SKILL_STAT_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
        CtlTextSetCodedText(text, value);
    }
}

// Gives {0, 0} without a text child, which OnMeasure takes as "no value, no gap".
Coord2f MeasureText(FrameId frameId) {
    Coord2f size = {0, 0};
    if (const FrameId text = FrameGetChild(frameId, GM_CTL_SKILL_STAT_CHILD_TEXT))
        FrameMeasureUnbounded(&size, text);
    return size;
}

// Value on the left, the icon at the right end, both centred on the line.
void OnSize(const FrameMsgHdr *hdr, const FrameMsgSize *size) {
    const FrameId text = FrameGetChild(hdr->frameId, GM_CTL_SKILL_STAT_CHILD_TEXT);
    if (!text)
        return;
    const Coord2f measured = MeasureText(hdr->frameId);
    // Clamped at 0 so that a frame narrower than icon and gap does not give the text a negative
    // width: 40 wide leaves 22, 10 wide leaves 0.
    const float width = std::max(size->clientSize.x - GM_CTL_SKILL_STAT_ICON - GM_CTL_SKILL_STAT_GAP, 0.0f);
    const Coord2f pos = {0, (size->clientSize.y - measured.y) / 2};
    const Coord2f dims = {width, measured.y};
    FrameSetRect(text, &pos, &dims);
}

void OnMeasure(const FrameMsgHdr *hdr, FrameMsgMeasure *measure) {
    const Coord2f text = MeasureText(hdr->frameId);
    // The gap counts only beside a value: a text 20 wide gives 20 + 2 + 16 = 38, no text gives 16.
    measure->size->x = (text.x > 0 ? text.x + GM_CTL_SKILL_STAT_GAP : 0) + GM_CTL_SKILL_STAT_ICON;
    measure->size->y = std::max(text.y, GM_CTL_SKILL_STAT_ICON);
}

void OnPaint(const FrameMsgHdr *hdr, const FrameMsgPaint *paint) {
    if (!(paint->dirtyLayers & 1) || !s_icons)
        return;
    const float x1 = paint->clientWidth, y0 = (paint->clientHeight - GM_CTL_SKILL_STAT_ICON) / 2;
    const Rect2f rect = {x1 - GM_CTL_SKILL_STAT_ICON, y0, x1, y0 + GM_CTL_SKILL_STAT_ICON};
    // The stat type is the image index, so the order of the icons in the art is tied to the
    // GM_CTL_SKILL_STAT_ numbers.
    FrameAddImage(hdr->frameId, &rect, s_icons, Obj(hdr)->statType, 0, nullptr);
}

}  // namespace

// Does not test whether the skill has the stat: an adrenaline of 0 still comes back as the number
// 0. GmCtlSkStatHas is the test for that.
const char16_t *GmCtlSkStatGetValueText(u32 skillId, u32 statType) {
    const SkillConst &skill = *ConstSkillGet(skillId);
    switch (statType) {
    case GM_CTL_SKILL_STAT_ADRENALINE:
        return Number(skill.value250);
    case GM_CTL_SKILL_STAT_ENERGY: {
        const i32 energy = *ConstSkillGetEnergy(skill.energyIndex);
        // Zero and negative energy give no text. GmCtlSkStatHas still reports a negative one,
        // which then shows as the icon alone.
        return energy > 0 ? Number(u32(energy)) : nullptr;
    }
    case GM_CTL_SKILL_STAT_SACRIFICE:
        return Number(skill.value100);
    case GM_CTL_SKILL_STAT_OVERCAST:
        return Number(skill.cost);
    case GM_CTL_SKILL_STAT_RECHARGE:
        return Number(skill.recharge);
    case GM_CTL_SKILL_STAT_ACTIVATION:
        return skill.seconds1 > 0 ? GmSkillFormatSeconds(skill.seconds1) : nullptr;
    default:
        return nullptr;
    }
}

int GmCtlSkStatProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_icons && "!s_icons");
        char16_t path[3];
        FileMakeArchivePath(GM_CTL_SKILL_STAT_ART, path);
        // The art's width follows the number of types: 10 icons of 16 make 160 x 16.
        const Coord2u image = {16, 16}, art = {16 * GM_CTL_SKILL_STAT_TYPES, 16};
        s_icons = FrameImageListCreate(0, 7, 18, &image, &art, path, GM_CTL_SKILL_STAT_TYPES);
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete static_cast<GmCtlSkStat *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        OnSize(hdr, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(hdr, static_cast<FrameMsgMeasure *>(msgData));
        break;
    case FRAME_MSG_PAINT:
        OnPaint(hdr, static_cast<const FrameMsgPaint *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

BOOL GmCtlSkStatHas(u32 skillId, u32 statType) {
    constexpr u32 kRechargeNone = 0x7FFFFFFF;
    constexpr u32 kSpecialValue = 0x20000;
    const SkillConst &skill = *ConstSkillGet(skillId);
    switch (statType) {
    case GM_CTL_SKILL_STAT_ADRENALINE:
        return skill.value250 != 0;
    case GM_CTL_SKILL_STAT_ENERGY:
        return *ConstSkillGetEnergy(skill.energyIndex) != 0;
    case GM_CTL_SKILL_STAT_SACRIFICE:
        return skill.value100 != 0;
    case GM_CTL_SKILL_STAT_OVERCAST:
        // A cost alone is not enough; flag bit 0 must be set too.
        return skill.cost != 0 && (skill.flags & 1);
    case GM_CTL_SKILL_STAT_RECHARGE:
        // Both 0 and kRechargeNone mean that there is no recharge to show.
        return skill.recharge != 0 && skill.recharge != kRechargeNone;
    case GM_CTL_SKILL_STAT_ACTIVATION:
        return skill.seconds1 != 0;
    case GM_CTL_SKILL_STAT_SPECIAL:
        return skill.scale3[0] == kSpecialValue;
    default:
        return FALSE;
    }
}
