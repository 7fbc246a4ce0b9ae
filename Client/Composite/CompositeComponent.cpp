// A part of a player composite: a composite data entry, its textures from the shared cache (upscaled
// stand-ins while full files download) and the colours it is painted with.
#include "Client/Composite/CompositeInt.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

constexpr u32 INTERIM_SHIFT = 5;

// Half resolution takes precedence over upgrade. At full size, Set asks for the interim form and
// Upgrade for the file itself.
HGrTexture Fetch(u32 fileId, BOOL half, BOOL upgrade, BOOL *interim) {
    u32 flags = half ? COMPOSITE_TEX_HALF : upgrade ? COMPOSITE_TEX_FULL : COMPOSITE_TEX_INTERIM;
    return CompositeCacheGetTexture(fileId, flags, interim);
}

}  // namespace

// Loads the entry for one sex and may be called on a part already filled. The entry's file table
// has five ids per sex, so for sex 1 the geometry is file[5] and texture i is file[6 + i].
// *interim tells the caller that Upgrade has work left.
void CIComponent::Set(u32 id, unsigned sex, unsigned resolution, BOOL *interim) {
    ASSERT(id);
    ASSERT(sex < 2);
    const CompositeEntry *entry = CompositeDataGetEntry(id);
    const BOOL half = resolution != 0;
    m_offset = 5 * sex;
    m_id = id;
    u32 flags = (entry->word & COMPOSITE_ENTRY_OVERLAY ? COMPONENT_OVERLAY : 0) | (half ? COMPONENT_HALF : 0);
    // An item is tinted only where its entry allows it: texture 1 enables the armor tint, texture
    // 3 or the entry's flag the skin tint. Other part types can take both.
    if (CompositeEntryGetType(entry->word) >= COMPOSITE_ITEM_TYPE_FIRST) {
        if (entry->file[m_offset + 2])
            flags |= COMPONENT_TINT_ARMOR;
        if (entry->file[m_offset + 4] || (entry->word & COMPOSITE_ENTRY_TINT_SECOND))
            flags |= COMPONENT_TINT_SKIN;
    } else {
        flags |= COMPONENT_TINT_ARMOR | COMPONENT_TINT_SKIN;
    }
    m_geometry = entry->file[m_offset];
    for (unsigned i = 0; i < COMPONENT_TEXTURES; ++i) {
        if (m_texture[i]) {
            HandleClose(m_texture[i]);
            m_texture[i] = nullptr;
        }
        m_fileIds[i] = entry->file[m_offset + 1 + i];
        // A zero id leaves the texture null, and Blit then skips that layer.
        if (!m_fileIds[i])
            continue;
        BOOL stand = FALSE;
        m_texture[i] = Fetch(m_fileIds[i], half, FALSE, &stand);
        if (stand)
            flags |= 1u << (INTERIM_SHIFT + i);
    }
    m_flags = flags;
    if (interim)
        *interim = (m_flags & COMPONENT_INTERIM_MASK) != 0;
}

// Returns the part to its empty state but leaves its colours, m_color1 and m_color2, alone.
void CIComponent::Clear() {
    for (HGrTexture &texture : m_texture)
        if (texture) {
            HandleClose(texture);
            texture = nullptr;
        }
    m_flags = 0;
    m_offset = 0;
    m_id = 0;
    m_geometry = 0;
    for (u32 &file : m_fileIds)
        file = 0;
}

// Meant to be repeated until *pending is FALSE. It only swaps textures; the caller has to run Blit
// again for the full ones to show.
void CIComponent::Upgrade(BOOL *pending) {
    if (m_flags & COMPONENT_INTERIM_MASK) {
        ASSERT(m_id);
        for (unsigned i = 0; i < COMPONENT_TEXTURES; ++i) {
            const u32 bit = 1u << (INTERIM_SHIFT + i);
            if (!(m_flags & bit))
                continue;
            ASSERT(m_fileIds[i] && "fileId");
            ASSERT(m_texture[i]);
            BOOL stand = TRUE;
            HGrTexture texture = Fetch(m_fileIds[i], (m_flags & COMPONENT_HALF) != 0, TRUE, &stand);
            if (stand) {
                HandleClose(texture);
                continue;
            }
            HandleClose(m_texture[i]);
            m_texture[i] = texture;
            m_flags &= ~bit;
        }
    }
    if (pending)
        *pending = (m_flags & COMPONENT_INTERIM_MASK) != 0;
}

void CIComponent::Blit(HModel model, unsigned profession, unsigned sex, unsigned component,
                       unsigned resolution) const {
    if (HGrTexture skin = m_texture[2]) {
        if ((m_flags & COMPONENT_TINT_SKIN) && m_color2.set)
            Composite::ITextureBlit(model, skin, profession, sex, COMPOSITE_BLIT_SKIN, component,
                                    resolution, GR_BLT_ALPHA_BLEND, m_color2, m_texture[3]);
        else
            Composite::ITextureCopy(model, skin, profession, sex, COMPOSITE_BLIT_SKIN, component,
                                    resolution, GR_BLT_ALPHA_BLEND);
    }
    if (HGrTexture armor = m_texture[0]) {
        if ((m_flags & COMPONENT_TINT_ARMOR) && m_color1.set)
            Composite::ITextureBlit(model, armor, profession, sex, COMPOSITE_BLIT_ARMOR, component,
                                    resolution, 0, m_color1, m_texture[1]);
        else
            Composite::ITextureCopy(model, armor, profession, sex, COMPOSITE_BLIT_ARMOR, component,
                                    resolution, 0);
    }
}

u32 CIComponent::Geometry(BOOL *overlay) const {
    ASSERT(m_id);
    ASSERT(overlay);
    *overlay = (m_flags & COMPONENT_OVERLAY) != 0;
    return m_geometry;
}
