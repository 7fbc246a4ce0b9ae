// What a character view shows of the status word and of health and energy changes: the status bits
// that switch animations, models and link objects, death (bookkeeping at once, the dying animation
// on the next frame after the queue has drained) and resurrection, the damage display with its hit
// flash, hit sound and the attacker's reaction, and the stat-change display with its effect models.
#include <bit>
#include <cmath>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharWeapon.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/World/World.h"
#include "Engine/Model/Model.h"

using namespace IAgentView;

namespace {

constexpr u32 STATUS_GLOW = 0x4;
constexpr u32 STATUS_LINK = 0x200;
constexpr u32 STATUS_POSE = 0x1000;
constexpr u32 STATUS_STAND_B = 0x2000;
constexpr u32 STATUS_STAND_A = 0x4000;
constexpr u32 GLOW_MATERIAL_EFFECT = 3;
constexpr u32 FLASH_MATERIAL_EFFECT = 8;
constexpr float FLASH_SECONDS = 0.15f;
constexpr u32 STATUS_LINK_FILE = 195371;
constexpr u32 MAP_MARKER_FILE = 14930;
constexpr u32 DYING_ANIMATION = 62;
constexpr u32 RISING_ANIMATION = 34;
constexpr u32 ENERGY_MODEL_FILE = 9185;
constexpr u32 HARM_MODEL_FILE = 9182;
constexpr u32 EFFECT_MODEL_MODE = 0x6;  // scaled by the character and following it
constexpr u32 EFFECT_MODEL_OWN = 0x4;
// Damage flags (p4).
constexpr u32 DAMAGE_CRITICAL = 0x1;

float FloatOf(u32 bits) {
    return std::bit_cast<float>(bits);
}

bool Controlled(AvChar *view) {
    return (view->ViewFlags() & AV_CHAR_CONTROLLED) != 0;
}

void AttachLink(AvChar *view, u32 linkClass, u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    AvCharAddLinkObject(view, linkClass, 0, path, 1.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
}

void EndHitFlash(AvChar *view) {
    view->ViewFlags() &= ~AV_CHAR_HIT_FLASH;
    if (view->Model())
        ModelRemoveMaterialEffect(view->Model(), FLASH_MATERIAL_EFFECT);
}

// One flash at a time: hits while it runs do not extend it.
void StartHitFlash(AvChar *view) {
    if (!ManagerIsShown() || (view->ViewFlags() & AV_CHAR_HIT_FLASH))
        return;
    view->ViewFlags() |= AV_CHAR_HIT_FLASH;
    if (view->Model())
        ModelAddMaterialEffect(view->Model(), FLASH_MATERIAL_EFFECT);
    AvCharAddTrigger(&view->m_queue, FLASH_SECONDS, AV_TRIGGER_HIT_FLASH_END, 0, 0);
}

void SubmitEffectModel(AvChar *view, u32 fileId, u32 ghostFlags, u32 sourceAgent) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    PendingGhost *ghost = AvCharPendingGhostNew(view, path, 0, 0, EFFECT_MODEL_MODE);
    if (!ghost)
        return;
    ghost->ghostFlags = ghostFlags;
    ghost->buildFlags = AvCharGhostBuildFlags(view);
    ghost->sourceAgent = sourceAgent;
    AvCharSubmitPendingGhost(ghost);
}

void RefreshTag(AvChar *view) {
    view->NotifyFlags(view->m_avFlags, view->m_avFlags, TRUE);
    SelectRefreshAgent(view->m_agentId);
}

void Die(AvChar *view) {
    for (AvCharStat &stat : view->DataVisible().stats)
        stat.current = stat.currentRate = 0;
    if (view->m_allegiance != 1)
        SelectOnViewRemoved(view->m_agentId, FALSE);
    AvCharRemoveLinkObjectsExcept(view, FALSE, AV_LINK_AURA);
    EndHitFlash(view);
    // Monsters drop what they held; players keep their equipment.
    if (!view->m_playerId) {
        AvCharUnequip(view, 0);
        AvCharUnequip(view, 1);
    }
    AvCharReleaseDroppedItems(view->m_agentId);
    view->AnimFlags() &= ~AV_ANIM_BLOCKED;
    view->ViewFlags() |= AV_CHAR_DEATH_PENDING;
    AvCharEndWaterGhost(view);
    AvCharApplyWeaponDrawState(view);
}

void Rise(AvChar *view) {
    const AvCharStat &health = view->DataVisible().stats[AV_CHAR_STAT_HEALTH];
    if (std::fmin(health.current, health.maxFraction) != 0)
        AvSeqLogAgentf(LOG_TYPE_ERROR, AvCharGetName(view), "Health non-zero on resurrect");
    // Out of the dead pose first: link objects and weapon models are not attached in it.
    view->ViewFlags() &= ~(AV_CHAR_DEATH_PENDING | AV_CHAR_DEAD_POSE);
    if (!view->m_playerId) {
        const AvCharCliProcs *procs = AvGetCharCliProcs();
        auto equipped = [&](u32 slot) {
            return procs && procs->agentGetEquippedItem ? procs->agentGetEquippedItem(view->m_agentId, slot) : 0;
        };
        if (const u32 item0 = equipped(0))
            AvCharEquipItem(view, 0, item0);
        if (const u32 item1 = equipped(1)) {
            if (!ItemCliValidate(item1)) {
                AvSeqLogAgentf(LOG_TYPE_ERROR, AvCharGetName(view), "(AgentId=%d) equipped unreported item #%d",
                               view->m_agentId, item1);
            } else {
                AvCharSetWeaponItems(view, view->m_weaponItem[0], item1);
                if (view->DataVisible().status & AV_CHAR_STATUS_DRAW_BITS)
                    AvCharApplyWeaponDrawState(view);
                else
                    AvCharSetCompositeItem(view, 1, item1);
            }
        }
    }
    const u32 mapType = AvMapGetType();
    if (view->m_playerId && (mapType == 3 || mapType == 19))
        AttachLink(view, AV_LINK_MAP_MARKER, MAP_MARKER_FILE);
    view->SetAlignToGround(FALSE);
    ManagerRefreshLabelKinds(view);
    AvCharApplyBarColor(view);
    if (view->m_shadow)
        AvShadowSetFadeOut(view->m_shadow, 0);
    AvCharPlayAnimationIndex(view, RISING_ANIMATION);
    if (Controlled(view))
        WorldUiPost(UI_MSG_PLAYER_RESURRECTED, nullptr);
    RefreshTag(view);
    AvCharApplyWeaponDrawState(view);
}

}  // namespace

void AvCharSetStatus(AvChar *view, u32 status) {
    u32 &visible = view->DataVisible().status;
    const u32 old = visible;
    if (status == old)
        return;
    const u32 changed = old ^ status;
    // Each handler sees the bits handled before it already stored.
    auto store = [&](u32 bits) {
        visible = (visible & ~bits) | (status & bits);
        return (status & bits) != 0;
    };
    if (changed & STATUS_GLOW) {
        const bool on = store(STATUS_GLOW);
        if (view->Model()) {
            if (on)
                ModelAddMaterialEffect(view->Model(), GLOW_MATERIAL_EFFECT);
            else
                ModelRemoveMaterialEffect(view->Model(), GLOW_MATERIAL_EFFECT);
        }
    }
    if (changed & AV_CHAR_STATUS_DEAD)
        AvCharOnDeathChanged(view, status);
    if (changed & STATUS_POSE) {
        if (store(STATUS_POSE))
            AvCharPlayAnimationIndex(view, 14);
        else if (!(view->ViewFlags() & AV_CHAR_POSE))
            AvCharPlayAnimationIndex(view, 16);
    }
    if (changed & STATUS_STAND_B)
        AvCharPlayAnimationIndex(view, store(STATUS_STAND_B) ? 10 : 11);
    if (changed & STATUS_STAND_A)
        AvCharPlayAnimationIndex(view, store(STATUS_STAND_A) ? 8 : 9);
    if (changed & AV_CHAR_STATUS_DRAW_BITS) {
        store(AV_CHAR_STATUS_DRAW_BITS);
        AvCharApplyWeaponDrawState(view);
        AvCharApplySheathState(view);
    }
    if (changed & AV_CHAR_STATUS_SHEATHED) {
        store(AV_CHAR_STATUS_SHEATHED);
        AvCharApplySheathState(view);
    }
    if (changed & STATUS_LINK) {
        if (store(STATUS_LINK))
            AttachLink(view, AV_LINK_STATUS, STATUS_LINK_FILE);
        else
            AvCharRemoveLinkObjects(view, AV_LINK_STATUS, 0);
    }
    visible = status;
    if (const u32 reported = changed & AV_CHAR_STATUS_REPORTED) {
        const AvUiStatusChanged payload = {view->m_agentId, status & AV_CHAR_STATUS_REPORTED, reported};
        WorldUiPost(UI_MSG_AGENT_STATUS_CHANGED, &payload);
    }
}

void AvCharOnDeathChanged(AvChar *view, u32 status) {
    u32 &visible = view->DataVisible().status;
    ASSERT((status & AV_CHAR_STATUS_DEAD) != (visible & AV_CHAR_STATUS_DEAD));
    visible = (visible & ~AV_CHAR_STATUS_DEAD) | (status & AV_CHAR_STATUS_DEAD);
    if (status & AV_CHAR_STATUS_DEAD)
        Die(view);
    else
        Rise(view);
}

void AvCharDeathStep(AvChar *view) {
    view->AnimFlags() &= ~AV_ANIM_BLOCKED;
    view->ViewFlags() &= ~AV_CHAR_DEATH_PENDING;
    AvCharLeaveCombat(view, FALSE);
    view->ViewFlags() |= AV_CHAR_DEAD_POSE;
    ManagerRefreshLabelKinds(view);
    AvCharFlushAll(&view->m_queue);
    // A resurrection drained with the queue has already stood the character up.
    if (!(view->DataVisible().status & AV_CHAR_STATUS_DEAD))
        return;
    view->SetAlignToGround(TRUE);
    AvCharPlayAnimationIndex(view, DYING_ANIMATION);
    RefreshTag(view);
}

void AvCharShowDamage(AvChar *view, const EffectChar *effect) {
    const u32 *p = effect->p;
    const u32 flags = p[4];
    float change = FloatOf(p[1]);
    float applied = FloatOf(p[2]);
    if (!std::isfinite(change) || !std::isfinite(applied)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: damage for agent %u that is not a number refused", view->m_agentId);
        return;
    }
    if (!(flags & AV_DAMAGE_HEAL)) {
        if (change > 0) {
            LogMsg(LOG_TYPE_ERROR, "AgentView: positive damage %g for agent %u shown as 0", (double)change,
                   view->m_agentId);
            change = applied = 0;
        }
        AvCharShowDamageNumbers(view, p[0], change, applied, p[3], flags & DAMAGE_CRITICAL);
    }
    StartHitFlash(view);
    AvCharEnterCombat(view);
    if (change != 0 && RandomGetFloat() < -2.0f * change && view->Model()) {
        const u32 event = change > -0.25f ? 2 : change > -0.5f ? 3 : 4;
        AvSoundRelease(AvSoundPlayModelEvent(view->Model(), event, &view->m_position, Controlled(view)));
    }
    const ActionChar *action = effect->source;
    AvChar *attacker = action && action->agentId ? AvCharFind(action->agentId) : nullptr;
    if (!attacker)
        return;
    AvCharEnterCombat(attacker);
    if (!(attacker->ViewFlags() & AV_CHAR_PARTY) != !(view->ViewFlags() & AV_CHAR_PARTY))
        AvMusicNoteCombat();
    u32 reaction = flags, item = 0;
    if (action->code == AV_ACTION_SKILL_RELEASE) {
        reaction |= AV_HIT_SILENT;
    } else if (action->code == AV_ACTION_PROJECTILE_WAIT) {
        reaction |= AV_HIT_ITEM_SOUND;
        item = action->p[1];
    }
    if (!(flags & AV_HIT_SHOWN))
        AvCharShowHit(attacker, view->m_agentId, reaction, item);
}

void AvCharShowStatChange(AvChar *view, const EffectChar *effect) {
    const u32 *p = effect->p;
    const u32 source = p[0], stat = p[1], skillId = p[4], flags = p[5];
    const float requested = FloatOf(p[2]), applied = FloatOf(p[3]);
    if (!std::isfinite(requested) || !std::isfinite(applied)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: stat change for agent %u that is not a number refused", view->m_agentId);
        return;
    }
    // Flag 0x1: the change is not shown as numbers or on the bar.
    const bool quiet = (flags & 0x1) != 0;
    if (stat == AV_CHAR_STAT_ENERGY) {
        if (!quiet)
            AvCharStatAddCurrent(&view->DataVisible().stats[AV_CHAR_STAT_ENERGY], applied);
        SubmitEffectModel(view, ENERGY_MODEL_FILE, Controlled(view) ? EFFECT_MODEL_OWN : 0, source);
        return;
    }
    u32 fileId = 0, variant = 0;
    if (requested > 0) {
        fileId = ENERGY_MODEL_FILE;
        variant = 2;
    } else if (requested < 0) {
        AvCharEnterCombat(view);
        StartHitFlash(view);
        fileId = HARM_MODEL_FILE;
    }
    if (!quiet)
        AvCharShowDamageNumbers(view, source, requested, applied, skillId, variant);
    if (!fileId)
        return;
    AvChar *sourceView = source ? AvCharFind(source) : nullptr;
    const bool own = Controlled(view) || (sourceView && Controlled(sourceView));
    SubmitEffectModel(view, fileId, own ? EFFECT_MODEL_OWN : 0, source);
}
