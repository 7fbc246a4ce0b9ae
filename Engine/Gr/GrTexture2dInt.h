// Inside the graphics core: 2D texture data and the queue of changes to modifiable textures.
// A change runs at once when its textures are ready, nothing is queued before it and the frame's
// budget allows; otherwise it waits in the chains of the data objects it involves (target, and
// source for blits and copies) and runs in order later, from the frame pump or when a reader
// needs the texture.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Gr/GrTextureInt.h"

class CIGrTexture2dData;
class CIGrTextureMod;

// Kinds of queued change.
enum : u32 {
    GR_TEXTURE_MOD_ADJUST_COLOR = 1,
    GR_TEXTURE_MOD_BLT          = 3,
    GR_TEXTURE_MOD_COPY         = 4,
    GR_TEXTURE_MOD_REMOVE_LEVEL = 7,
    GR_TEXTURE_MOD_UNPACK       = 8,
};

// One end of a queued change: its place in that data object's chain.
struct GrTextureModLink {
    CIGrTexture2dData *data = nullptr;
    CIGrTextureMod *prev = nullptr;
    CIGrTextureMod *next = nullptr;
};

struct GrTextureModAdjust {
    float brightness, contrast, hue, saturation, value;
};

struct GrTextureModBlt {
    Coord2u destPos;
    u32 sourceRect[4];
    u32 levelOffset;
    u32 bltFlags;
};

class CIGrTextureMod {
public:
    CIGrTexture2dData *m_source = nullptr;  // counted reference, or NULL
    GrTextureModLink m_linkSource;
    GrTextureModLink m_linkTarget;
    u32 m_modType = 0;
    union {
        GrTextureModAdjust adjust;
        GrTextureModBlt blt;
        BOOL invalidate;
        BOOL mode;
    } m_params{};

    CIGrTexture2dData *Target() const { return m_linkTarget.data; }
    // The data at the other end from data, or NULL.
    CIGrTexture2dData *Other(const CIGrTexture2dData *data) const {
        return m_linkTarget.data == data ? m_linkSource.data : m_linkTarget.data;
    }
    GrTextureModLink &LinkOf(const CIGrTexture2dData *data) {
        return m_linkTarget.data == data ? m_linkTarget : m_linkSource;
    }
};

class CIGrTexture2dData final : public CIGrTextureFileData {
public:
    explicit CIGrTexture2dData(u32 flags);
    ~CIGrTexture2dData() override;

    void DiscardBits() override;
    CIGrTextureData *CloneForModification(u32 flags) override;
    void Flush() override;
    void GetInfo(Coord2u *dims, u32 *levels, u32 *flags) override;
    u32 GetFormat() override;
    u32 GetType() override { return DDI_TEXTURE_2D; }
    BOOL IsReady() override { return m_ready && !m_modHead; }
    BOOL IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }
    BOOL PrepareModification() override;
    BOOL Save(const char16_t *path);
    static BOOL CheckDimsError(const Coord2u *dims) { return GrTextureCheckDimsError(dims); }

    BOOL Decode(u32 bytes, const void *data, void **bits, u32 *format, Coord2u *dims,
                u32 *levels) override;
    const char16_t *Message(u32 message) override;
    GrTextureFileTable &Files() override;
    void Install(void **bits, u32 format, const Coord2u *dims, u32 levels) override;
    void InstallPlaceholder() override;

    void SetData(void **bits, u32 format, const Coord2u *dims, u32 levelsProvided,
                 u32 levelsRequested, BOOL transfer, BOOL *rejected);
    void ReloadIfDiscarded();
    void MarkChanged();
    void MarkRectDirty(const u32 rect[4]);
    void MarkAllDirty();
    void *GetLevel(u32 level, u32 *format, Coord2u *dims);
    // Copies the area {0, 0, area} of the image block bits (format, dims, levels) to pos, over
    // as many levels as both have; the pixels are made (cleared) on first use.
    void ProcessBltInto(Coord2u pos, const void *bits, u32 format, const Coord2u *dims,
                        const Coord2u *area, u32 levels);

    // The queue (GrTextureMod.cpp).
    void ProcessAdjustColor(const GrTextureModAdjust &p);
    void ProcessBlt(CIGrTexture2dData &source, const GrTextureModBlt &p);
    void ProcessCopy(CIGrTexture2dData &source);
    void ProcessRemoveLevel(BOOL invalidate);
    void ProcessUnpack(BOOL mode);
    // Deletes every change still queued on this data (its destruction).
    void DeleteModifications();
    void OnLastOwnerGone() override;

    u32 m_dirty[4] = {};
    CIGrTextureMod *m_modHead = nullptr;
    CIGrTextureMod *m_modTail = nullptr;
    TLink<CIGrTexture2dData> m_pendingModLink;
    TLink<CIGrTexture2dData> m_dirtyLink;
};

// Runs data's queue in order as far as its ends allow (force: past the budget, loading files that
// other ends wait for).
void GrTextureProcessModifications(CIGrTexture2dData *data, BOOL force);
// The modification part of the frame pump.
void GrTextureProcessFrameModifications();

// ImgConvert and ImgBlt for chains of any length (the image drivers take a dozen levels at a
// time): the levels past each dozen go as a chain of their own.
void GrTextureConvertLevels(void **dest, u32 destFormat, void **source, u32 sourceFormat,
                            const Coord2u *dims, u32 levels, u32 bltFlags, unsigned *passes);
void GrTextureBltLevels(void **dest, u32 destFormat, const Coord2u *destPos,
                        const Coord2u *destDims, const u32 *destPitches, void **source,
                        u32 sourceFormat, const Rect2u *sourceRect, const Coord2u *sourceDims,
                        u32 levels, u32 bltFlags, unsigned *passes);
