// The card carousel: records, control messages, layout, the per-frame update, drawing, picking,
// keys and labels. Cards are placed by their own matrices (card space: x along the arc, y up, z
// away from the eye), the shared frame model's four groups by one matrix each.
#include "Client/Ui/UiCardSelect.h"

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiCardFrameData.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kEyeZ = -1.3032253f;
constexpr float kViewDistance = 100.0f;
constexpr float kWideFov = 1.308997f;
constexpr float kInnerScale = 0.875f;
constexpr float kPictureDepth = -0.005f;
constexpr float kBorderDepth = -0.015f;
constexpr float kBorderGrow = 0.0234375f;
constexpr float kCornerInset = 0.18036f;
constexpr float kPickRadius = 0.01f;
constexpr float kEdge = 0.75f;
constexpr float kSettled = 0.001f;
constexpr float kLabelDrop = 0.46875f;
constexpr u32 kKeyFirst = 28, kKeyLast = 31;
constexpr u32 kKeyFlags = 4;
constexpr u32 kGlowFile = 164307, kBorderFile = 164397;
constexpr u32 kColorEnabled = 0xffffffff, kColorDisabled = 0xffa0a0a0;
constexpr u32 kNoMark = ~0u;
constexpr u32 kMatrixFlags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
constexpr u32 kLanguageStacked = 7;

struct Card {
    HGrModel frame = nullptr;
    u32 flags = 0;
    HGrModel picture = nullptr;
    float rect[4] = {};
    MathSpring grow = {0.1f, 1, 1, 0};
    float borderPhase = 0;
    HGrModel border = nullptr;
    std::u16string text;  // the coded label, then from mark on the decoded one
    std::vector<Rect2f> glyphRects;
    TArray<HGrModel> textModels;
    u32 mark = kNoMark;
    Coord3f labelOffset = {};
    float arcPos = 0;
};

// Shared by every carousel: the frame model with its glow material, made by the first card and
// released with the last.
u32 s_cardCount = 0;
HGrModel s_frameModel = nullptr;

class CardSelect;
// Every live carousel, for the test readers.
std::vector<CardSelect *> &Live() {
    static std::vector<CardSelect *> s_live;
    return s_live;
}

Coord3f Sub(const Coord3f &a, const Coord3f &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Plus(const Coord3f &a, const Coord3f &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scale(const Coord3f &a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Coord3f Cross(const Coord3f &a, const Coord3f &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

GrMatrix Rows(float a, float b, float c, float d, float e, float f, float g, float h, float i, float j, float k, float l) {
    GrMatrix m = {{{a, b, c, d}, {e, f, g, h}, {i, j, k, l}}, kMatrixFlags};
    return m;
}
GrMatrix Translation(float x, float y, float z) {
    return Rows(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z);
}
GrMatrix Mul(const GrMatrix &a, const GrMatrix &b) {
    GrMatrix c;
    GrMatrixMultiply(&c, &a, &b);
    return c;
}

void SetModelTransform(HGrModel model, unsigned slot, const GrMatrix &m) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, &m);
    GrModelSetTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}
void SetModelTexTransform(HGrModel model, const GrMatrix &m) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetMatrix(GR_TRANSFORM_TEXTURE, &m);
    GrModelSetTexTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

HGrTexture ArchiveTexture(u32 fileId, u32 flags) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

void PlaySoundFile(u32 fileId) {
    UiPlaySoundFile(fileId, FALSE);
}

void SharedAcquire() {
    if (s_cardCount++)
        return;
    const u32 groupTransforms[UI_CARD_FRAME_GROUPS] = {1, 1, 1, 1};
    const u32 bones[UI_CARD_FRAME_GROUPS] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGrouped(UI_CARD_FRAME_VERTICES, UI_CARD_FRAME_FVF, g_uiCardFrameVertices,
                                             UI_CARD_FRAME_INDICES, g_uiCardFrameIndices, UI_CARD_FRAME_GROUPS,
                                             groupTransforms, UI_CARD_FRAME_GROUPS, bones, 0);
    u32 pixels[32 * 32];
    UiCardSelectGlowPixels(pixels);
    const Coord2u dims = {32, 32};
    void *levels[1] = {pixels};  // the texture takes an array of level pointers
    HGrTexture textures[2] = {ArchiveTexture(kGlowFile, 0), GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0)};
    const unsigned ops[2] = {0, 3};
    const u32 texFlags[2] = {0x64, 0xE00};
    const int texArray[2] = {0, -3};
    const int texTransform[2] = {-1, 0};
    HGrMaterial glow = GrMaterialCreate(2, textures, ops, texFlags, texArray, texTransform, 0x180, 1);
    s_frameModel = GrModelCreate(1, &geoset, &glow, nullptr, nullptr);
    HandleClose(glow);
    for (HGrTexture texture : textures)
        HandleClose(texture);
    HandleClose(geoset);
}

void SharedRelease() {
    ASSERT(s_cardCount && "s_cardCount");
    if (--s_cardCount)
        return;
    HandleClose(s_frameModel);
    s_frameModel = nullptr;
}

struct PictureVertex {
    float x, y, z, u, v;
};

HGrModel BuildPicture(const float r[4], const float uv[4], HGrMaterial material) {
    const PictureVertex vertices[4] = {
        {r[0], r[1], kPictureDepth, uv[0], uv[3]},
        {r[0], r[3], kPictureDepth, uv[0], uv[1]},
        {r[2], r[1], kPictureDepth, uv[2], uv[3]},
        {r[2], r[3], kPictureDepth, uv[2], uv[1]},
    };
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// Two rings between the card rectangle and the rectangle grown on each side, u along the edge.
HGrModel BuildBorder(const float r[4]) {
    const float g[4] = {r[0] - kBorderGrow, r[1] - kBorderGrow, r[2] + kBorderGrow, r[3] + kBorderGrow};
    HGrGeoset geosets[2];
    for (unsigned ring = 0; ring < 2; ++ring) {
        const float v0 = ring ? 0.0f : 0.5f, v1 = ring ? 0.5f : 1.0f;
        PictureVertex vertices[10];
        const float inner[5][2] = {{r[0], r[1]}, {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}};
        const float outer[5][2] = {{g[0], g[1]}, {g[0], g[3]}, {g[2], g[3]}, {g[2], g[1]}, {g[0], g[1]}};
        for (unsigned k = 0; k < 5; ++k) {
            const float u = 0.25f * float(k);
            vertices[2 * k] = {inner[k][0], inner[k][1], kBorderDepth, u, v0};
            vertices[2 * k + 1] = {outer[k][0], outer[k][1], kBorderDepth, u, v1};
        }
        u16 indices[24];
        for (u16 k = 0; k < 4; ++k) {
            const u16 a = u16(2 * k), b = u16(a + 1), c = u16(a + 2), d = u16(a + 3);
            const u16 quad[6] = {a, b, c, c, b, d};
            for (unsigned j = 0; j < 6; ++j)
                indices[6 * k + j] = quad[j];
        }
        geosets[ring] = GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 24, indices, 0);
    }
    HGrTexture texture = ArchiveTexture(kBorderFile, 32);
    HGrMaterial materials[2];
    for (unsigned ring = 0; ring < 2; ++ring) {
        const unsigned op = 3;
        const u32 flags = ring ? 0xB00 : 0x300;
        materials[ring] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x180, 15);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (unsigned ring = 0; ring < 2; ++ring) {
        HandleClose(materials[ring]);
        HandleClose(geosets[ring]);
    }
    HandleClose(texture);
    return model;
}

void CloseModels(TArray<HGrModel> *models) {
    for (HGrModel model : *models)
        HandleClose(model);
    models->SetCountFewer(0);
}

class CardSelect : public UiCtlHandler {
public:
    CardSelect() { Live().push_back(this); }
    ~CardSelect() override {
        Clear();
        std::erase(Live(), this);
    }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override { Clear(); }
    void OnKeyDown(void *data) override;
    void OnLanguageChanged(void *data) override;
    void OnMouseButton(void *data) override;
    void OnMouseMove(void *data) override;
    void OnRenderDone(void *data) override;
    void OnRender(void *data) override;
    void OnSize(void *data) override;
    void OnTextDecoded(void *data) override;

    int Control(u32 msgId, void *data);
    void FillState(UiCardSelectState *state) const;
    bool FillCard(u32 index, UiCardSelectCardState *state) const;

private:
    u32 Count() const { return u32(m_cards.size()); }
    float ArcPos(u32 index) const { return UiCardSelectArcPos(index, Count(), m_params.visibleCards, m_scroll.current); }
    bool OnArc(u32 index) const {
        const float t = ArcPos(index);
        return t >= 0 && t <= 1;
    }
    bool CheckIndex(u32 index, u32 msgId) const;
    void Add(const UiCardSelectCard *add);
    void Clear();
    void Disable(u32 index);
    void Enable(u32 index);
    void ReplayFade();
    void Select(u32 index, u32 activate);
    void SelectQuiet(u32 index);
    void ScrollIntoView();
    void SetLabel(const UiCardSelectLabel *label);
    void Layout(float width, float height);
    void LayoutCard(u32 index);
    void Update(float dt);
    void Place(u32 index);
    void Light();
    void Draw();
    void SetView() const;
    Coord3f RayDirection(float x, float y) const;
    bool HitsCard(u32 index, float x, float y) const;
    GrMatrix CardMatrix(const Card &card) const;

    std::vector<std::unique_ptr<Card>> m_cards;
    std::vector<MathSpring> m_fadeIn;
    float m_fov = kWideFov;
    float m_mouse[2] = {0, 0};
    UiCardSelectParams m_params = {};
    TArray<HGrModel> m_renderList;
    int m_selection = -1;
    MathSpring m_scroll = {0.5f, 0, 0, 0};
    TArray<Coord3f> m_arc;
    u32 m_fadeStage = 0;
    float m_fadeClock = 0;
    float m_textUnits[2] = {0, 0};
    Coord3f m_textScale = {1, 1, 1};
    float m_visibleWidth = 2;
    float m_inner[4] = {}, m_outer[4] = {};
    float m_client[2] = {1, 1};
    std::vector<GrMatrix> m_matrices;  // card matrices of the last update
    u32 m_drawn = 0;
};

bool CardSelect::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_CLIP_CHILDREN;
        *answer = 0;
        return true;
    }
    if (hdr->msgId < UI_CARD_SELECT_MSG_ADD || hdr->msgId > UI_CARD_SELECT_MSG_SET_LABEL)
        return false;
    *answer = UiCtlInstancePtr<CardSelect>(hdr)->Control(hdr->msgId, msgData);
    if (result)
        *static_cast<int *>(result) = *answer;
    return true;
}

void CardSelect::OnCreate(void *data) {
    const auto *params = data ? *static_cast<const UiCardSelectParams *const *>(data) : nullptr;
    ASSERT(params && "createParam");
    m_params = *params;
    ASSERT(m_params.visibleCards >= 2 && "m_params.visibleCards >= 2");
    const float w = m_params.cardWidth, h = m_params.cardHeight;
    const float outer[4] = {-w / 2, -h / 2, w / 2, h / 2};
    for (unsigned i = 0; i < 4; ++i) {
        m_outer[i] = outer[i];
        m_inner[i] = kInnerScale * outer[i];
    }
    Layout(1, 1);
    FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
    for (u32 key = kKeyFirst; key <= kKeyLast; ++key)
        FrameRegisterKey(m_frameId, key, kKeyFlags);
}

bool CardSelect::CheckIndex(u32 index, u32 msgId) const {
    if (index < Count())
        return true;
    LogMsg(LOG_TYPE_ERROR, "Card carousel: message %u names card %u of %u", msgId, index, Count());
    return false;
}

int CardSelect::Control(u32 msgId, void *data) {
    const u32 index = data && msgId != UI_CARD_SELECT_MSG_ADD ? *static_cast<const u32 *>(data) : 0;
    switch (msgId) {
    case UI_CARD_SELECT_MSG_ADD:
        if (data)
            Add(static_cast<const UiCardSelectCard *>(data));
        return 0;
    case UI_CARD_SELECT_MSG_CLEAR:
        Clear();
        return 0;
    case UI_CARD_SELECT_MSG_DISABLE:
        if (data && CheckIndex(index, msgId))
            Disable(index);
        return 0;
    case UI_CARD_SELECT_MSG_ENABLE:
        if (data && CheckIndex(index, msgId))
            Enable(index);
        return 0;
    case UI_CARD_SELECT_MSG_GET_SELECTION:
        return m_selection;
    case UI_CARD_SELECT_MSG_IS_ON_ARC:
        return data && CheckIndex(index, msgId) && OnArc(index) ? 1 : 0;
    case UI_CARD_SELECT_MSG_REPLAY_FADE:
        ReplayFade();
        return 0;
    case UI_CARD_SELECT_MSG_SELECT:
        if (data && CheckIndex(index, msgId))
            SelectQuiet(index);
        return 0;
    case UI_CARD_SELECT_MSG_SET_MATERIAL: {
        const auto *set = static_cast<const UiCardSelectMaterial *>(data);
        if (set && CheckIndex(set->index, msgId) && set->material)
            GrModelSetSubmodelMaterial(m_cards[set->index]->picture, 0, set->material);
        return 0;
    }
    case UI_CARD_SELECT_MSG_SET_LABEL:
        if (const auto *label = static_cast<const UiCardSelectLabel *>(data); label && CheckIndex(label->index, msgId))
            SetLabel(label);
        return 0;
    default:
        return 0;
    }
}

void CardSelect::Add(const UiCardSelectCard *add) {
    if (!add->material) {
        LogMsg(LOG_TYPE_ERROR, "Card carousel: a card without a material");
        return;
    }
    SharedAcquire();
    auto card = std::make_unique<Card>();
    for (unsigned i = 0; i < 4; ++i)
        card->rect[i] = m_inner[i];
    card->flags = add->enabled ? u32(UI_CARD_ENABLED) : 0u;
    card->frame = GrModelClone(s_frameModel);
    card->picture = BuildPicture(card->rect, add->texRect, add->material);
    card->border = BuildBorder(card->rect);
    m_cards.push_back(std::move(card));
    m_fadeIn.push_back({0.2f, 0, 1, 0});
    ASSERT(m_fadeIn.size() == m_cards.size() && "m_fadeIn.Count() == m_cards.Count()");
}

void CardSelect::Clear() {
    for (std::unique_ptr<Card> &card : m_cards) {
        CloseModels(&card->textModels);
        card->textModels.Free();
        for (HGrModel model : {card->frame, card->picture, card->border})
            HandleClose(model);
        SharedRelease();
    }
    m_cards.clear();
    m_fadeIn.clear();
    m_matrices.clear();
    m_renderList.SetCountFewer(0);
    m_selection = -1;
}

void CardSelect::Disable(u32 index) {
    m_cards[index]->flags &= ~UI_CARD_ENABLED;
    LayoutCard(index);
    if (m_selection != int(index))
        return;
    const u32 n = Count();
    for (u32 tries = 1; tries <= n; ++tries) {
        const u32 next = (index + tries) % n;
        if (m_cards[next]->flags & UI_CARD_ENABLED) {
            Select(next, 0);
            return;
        }
    }
}

void CardSelect::Enable(u32 index) {
    m_cards[index]->flags |= UI_CARD_ENABLED;
    LayoutCard(index);
}

void CardSelect::ReplayFade() {
    m_fadeClock = 0;
    m_fadeStage = 0;
    for (MathSpring &fade : m_fadeIn) {
        fade.current = 0;
        fade.target = 1;
    }
    for (std::unique_ptr<Card> &card : m_cards)
        card->flags &= ~UI_CARD_FADED_IN;
}

void CardSelect::Select(u32 index, u32 activate) {
    PlaySoundFile(UI_CARD_SOUND_SELECT);
    m_selection = int(index);
    UiCardSelectNotice notice = {activate, index};
    const FrameId frame = m_frameId;
    FrameNotify(frame, UI_CARD_SELECT_NOTIFY_SELECTED, &notice, nullptr);
    // The parent may have cleared the cards or gone.
    if (notice.activate || !FrameIsValid(frame) || index >= Count())
        return;
    SelectQuiet(index);
}

void CardSelect::SelectQuiet(u32 index) {
    m_selection = int(index);
    for (std::unique_ptr<Card> &card : m_cards)
        card->flags &= ~UI_CARD_SELECTED;
    m_cards[index]->flags |= UI_CARD_SELECTED;
    ScrollIntoView();
}

void CardSelect::ScrollIntoView() {
    if (m_selection < 0)
        return;
    int first = -1;
    for (u32 i = 0; i < Count() && first < 0; ++i)
        if (OnArc(i))
            first = int(i);
    const float p = ArcPos(u32(m_selection));
    int reference;
    if (p > 0.9f)
        reference = first + int(m_params.visibleCards) - 3;
    else if (p < 0.1f)
        reference = first + 1;
    else
        return;
    const float d = float(m_params.visibleCards);
    const float tRef = 0.5f - 0.5f * float(Count() - 1) / (d - 1) + float(reference) / (d - 1) + m_scroll.current;
    m_scroll.target = m_scroll.current - (p - tRef);
}

void CardSelect::SetLabel(const UiCardSelectLabel *label) {
    Card &card = *m_cards[label->index];
    card.text = label->codedText ? label->codedText : u"";
    card.mark = kNoMark;
    card.flags = (card.flags & ~UI_CARD_SIDEWAYS) | (label->flags & UI_CARD_SELECT_LABEL_SIDEWAYS ? u32(UI_CARD_SIDEWAYS) : 0u);
    CloseModels(&card.textModels);
    if (label->codedText)
        FrameDecodeText(m_frameId, label->codedText, label->index);
}

void CardSelect::OnTextDecoded(void *data) {
    const auto *decoded = static_cast<const FrameMsgTextDecoded *>(data);
    if (!decoded || !CheckIndex(decoded->value, FRAME_MSG_TEXT_DECODED))
        return;
    Card &card = *m_cards[decoded->value];
    if (card.mark != kNoMark)
        card.text.resize(card.mark);
    card.mark = u32(card.text.size());
    card.text += decoded->text ? decoded->text : u"";
    LayoutCard(decoded->value);
}

void CardSelect::OnLanguageChanged(void *) {
    for (u32 i = 0; i < Count(); ++i) {
        Card &card = *m_cards[i];
        if (card.mark != kNoMark)
            card.text.resize(card.mark);
        card.mark = kNoMark;
        CloseModels(&card.textModels);
        if (!card.text.empty())
            FrameDecodeText(m_frameId, card.text.c_str(), i);
    }
}

void CardSelect::Layout(float width, float height) {
    m_client[0] = width;
    m_client[1] = height;
    const float aspect = height > 0 ? width / height : 1;
    const float b = 1.2f * m_params.cardHeight;
    if (aspect > 0 && 2 / aspect > b) {
        m_visibleWidth = 2;
        m_fov = kWideFov;
    } else {
        m_visibleWidth = aspect * b;
        m_fov = 2 * atanf(0.3836635f * aspect * b);
    }
    UiCardSelectArcPoints(&m_params, m_visibleWidth, &m_arc);
    // Text units: the inner rectangle's extent on the screen at the centre depth, in client units.
    const float tanX = tanf(m_fov / 2), tanY = tanX / (width > 0 && height > 0 ? aspect : 1);
    const float z = m_params.centreDepth - kEyeZ;
    const float ndcW = (m_inner[2] - m_inner[0]) / (z * tanX), ndcH = (m_inner[3] - m_inner[1]) / (z * tanY);
    const float scale = m_params.textScale > 0 ? m_params.textScale : 1;
    m_textUnits[0] = ndcW / 2 * width / scale;
    m_textUnits[1] = ndcH / 2 * height / scale;
    m_textScale = {m_textUnits[0] > 0 ? (m_inner[2] - m_inner[0]) / m_textUnits[0] : 0,
                   m_textUnits[1] > 0 ? (m_inner[3] - m_inner[1]) / m_textUnits[1] : 0, 1};
    for (u32 i = 0; i < Count(); ++i)
        if (m_cards[i]->mark != kNoMark)
            LayoutCard(i);
}

void CardSelect::OnSize(void *data) {
    if (const auto *size = static_cast<const FrameMsgSize *>(data))
        Layout(size->clientSize.x, size->clientSize.y);
}

void CardSelect::LayoutCard(u32 index) {
    ASSERT(index < Count() && "cardIndex < m_cards.Count()");
    Card &card = *m_cards[index];
    CloseModels(&card.textModels);
    card.glyphRects.clear();
    if (card.mark == kNoMark || m_client[0] <= 1 || m_client[1] <= 1 || m_textUnits[0] <= 0 || m_textUnits[1] <= 0)
        return;
    const char16_t *text = card.text.c_str() + card.mark;
    const int length = int(card.text.size() - card.mark);
    const u32 color = card.flags & UI_CARD_ENABLED ? kColorEnabled : kColorDisabled;
    const float tw = m_textUnits[0], th = m_textUnits[1];
    const bool sideways = card.flags & UI_CARD_SIDEWAYS;
    const Rect2f box = sideways ? Rect2f{0, 0, th, tw} : Rect2f{0, 0, tw, th};
    Rect2f bounds = {};
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS, &bounds, nullptr, nullptr, nullptr};
    if (sideways && UiLanguageGetEffective(0) == LANGUAGE(kLanguageStacked)) {
        // Each character alone, stacked downwards.
        float heights = 0;
        for (int i = 0; i < length; ++i) {
            bounds = {};
            const u32 before = card.textModels.Count();
            FrameBuildText(m_frameId, text + i, 1, &box, 1, FRAME_TEXT_STYLE_DEFAULT, 64, color, &params, &card.textModels);
            if (card.textModels.Count() == before)
                continue;
            card.glyphRects.push_back(bounds);
            heights += bounds.y1 - bounds.y0;
        }
        if (!card.glyphRects.empty()) {
            const Rect2f &last = card.glyphRects.back();
            card.labelOffset = {-(last.x0 + last.x1) / 2, heights - last.y1 - kLabelDrop * th, 0};
        }
        return;
    }
    FrameBuildText(m_frameId, text, length, &box, 1, FRAME_TEXT_STYLE_DEFAULT, 64, color, &params, &card.textModels);
    // Extents with y up: the top is the larger y.
    if (sideways)
        card.labelOffset = {-kLabelDrop * th - bounds.x0, -bounds.y1 - kLabelDrop * tw, 0};
    else
        card.labelOffset = {-(bounds.x0 + bounds.x1) / 2, -bounds.y1 - kLabelDrop * th, 0};
}

void CardSelect::OnRenderDone(void *data) {
    if (data)
        Update(*static_cast<const float *>(data));
}

void CardSelect::Update(float dt) {
    const u32 n = Count();
    if (m_fadeStage < 2)
        ++m_fadeStage;
    if (m_fadeStage == 2)
        m_fadeClock += dt;
    for (u32 i = 0; i < n; ++i) {
        // One after another over half a second; a row of one starts at once.
        if (n == 1 || m_fadeClock - 0.5f * float(i) / float(n - 1) > 0) {
            MathDampedSpring(&m_fadeIn[i], dt);
            if (!(m_cards[i]->flags & UI_CARD_FADED_IN)) {
                m_cards[i]->flags |= UI_CARD_FADED_IN;
                PlaySoundFile(UI_CARD_SOUND_APPEAR);
            }
        }
    }

    MathDampedSpring(&m_scroll, dt);
    const float d = float(m_params.visibleCards);
    if (FrameIsMouseOver(m_frameId) && fabsf(m_scroll.current - m_scroll.target) < kSettled) {
        const float x = m_mouse[0];
        float step = 0;
        if (x < -kEdge) {
            const float q = 4 * (-kEdge - x);
            step = q * q * 8 / d * dt;
        } else if (x > kEdge) {
            const float q = 4 * (x - kEdge);
            step = -q * q * 8 / d * dt;
        }
        if (step != 0)
            m_scroll.current = m_scroll.target = m_scroll.current + step;
    }
    const float limit = UiCardSelectScrollLimit(n, m_params.visibleCards);
    if (limit >= 0) {
        for (float *v : {&m_scroll.current, &m_scroll.target})
            *v = fminf(fmaxf(*v, -limit), limit);
    } else {
        m_scroll.current = m_scroll.target = 0;
    }

    m_matrices.resize(n);
    for (u32 i = 0; i < n; ++i) {
        Card &card = *m_cards[i];
        card.arcPos = ArcPos(i);
        if (card.arcPos < 0 || card.arcPos > 1) {
            card.flags &= ~UI_CARD_DRAWN;
            continue;
        }
        card.flags = m_fadeIn[i].current > 0 ? card.flags | UI_CARD_DRAWN : card.flags & ~UI_CARD_DRAWN;
        card.grow.target = card.flags & UI_CARD_SELECTED ? 1.2f : card.flags & UI_CARD_LIT ? 1.1f : 1.0f;
        MathDampedSpring(&card.grow, dt);
        card.borderPhase = fmodf(card.borderPhase + 0.5f * dt, 1.0f);
        Place(i);
    }
    Light();
}

GrMatrix CardSelect::CardMatrix(const Card &card) const {
    Coord3f position, tangent;
    UiCardSelectPathEval(m_arc.Ptr(), m_arc.Count(), card.arcPos, &position, &tangent);
    float lengthSq = tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z;
    Coord3f x;
    if (lengthSq < 1e-8f) {
        x = {1, 0, 0};
    } else {
        MathFastRecipSqrt(&lengthSq);
        x = Scale(tangent, lengthSq);
    }
    const Coord3f up = {0, 1, 0};
    const Coord3f z = Cross(x, up);
    const Coord3f y = Cross(z, x);
    return Rows(x.x, y.x, z.x, position.x, x.y, y.y, z.y, position.y, x.z, y.z, z.z, position.z);
}

void CardSelect::Place(u32 index) {
    Card &card = *m_cards[index];
    const float angle = m_fadeIn[index].current * kHalfPi - kHalfPi;
    const float c = cosf(angle), s = sinf(angle), g = card.grow.current;
    const GrMatrix tilt = Rows(g, 0, 0, 0, 0, c * g, -s * g, 0, 0, s * g, c * g, 0);
    const GrMatrix m = Mul(CardMatrix(card), tilt);
    m_matrices[index] = m;

    SetModelTexTransform(card.frame, Rows(0.5f, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0, 0, 1, 0));
    const float *r = card.rect;
    const float corners[4][2] = {{r[0] + kCornerInset, r[3] - kCornerInset},
                                 {r[2] - kCornerInset, r[3] - kCornerInset},
                                 {r[0] + kCornerInset, r[1] + kCornerInset},
                                 {r[2] - kCornerInset, r[1] + kCornerInset}};
    for (unsigned group = 0; group < UI_CARD_FRAME_GROUPS; ++group)
        SetModelTransform(card.frame, group, Mul(m, Translation(corners[group][0], corners[group][1], 0)));
    SetModelTransform(card.picture, 0, m);
    SetModelTransform(card.border, 0, m);
    SetModelTexTransform(card.border, Translation(-card.borderPhase, 0, 0));

    const GrMatrix label = Mul(m, Rows(m_textScale.x, 0, 0, 0, 0, m_textScale.y, 0, 0, 0, 0, m_textScale.z, 0));
    const bool sideways = card.flags & UI_CARD_SIDEWAYS;
    const bool stacked = sideways && UiLanguageGetEffective(0) == LANGUAGE(kLanguageStacked);
    const Coord3f &o = card.labelOffset;
    float drop = 0;
    for (unsigned k = 0; k < card.textModels.Count(); ++k) {
        GrMatrix t = Mul(label, Translation(o.x, o.y, o.z));
        if (stacked) {
            t = Mul(t, Translation(0, -drop, 0));
            if (k < card.glyphRects.size())
                drop += card.glyphRects[k].y1 - card.glyphRects[k].y0;
        } else if (sideways) {
            t = Mul(Mul(label, Rows(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0)), Translation(o.x, o.y, o.z));
        }
        SetModelTransform(card.textModels[k], 0, t);
    }
}

Coord3f CardSelect::RayDirection(float x, float y) const {
    const float tanX = tanf(m_fov / 2);
    const float aspect = m_client[0] > 0 && m_client[1] > 0 ? m_client[0] / m_client[1] : 1;
    return {x * tanX, y * tanX / aspect, 1};
}

bool CardSelect::HitsCard(u32 index, float x, float y) const {
    const Card &card = *m_cards[index];
    if (index >= m_matrices.size())
        return false;
    GrMatrix inverse = m_matrices[index];
    GrMatrixInvert(&inverse);
    Coord3f origin = {0, 0, kEyeZ}, direction = RayDirection(x, y);
    GrMatrixTransformPoints(&inverse, 1, &origin);
    GrMatrixTransformVectors(&inverse, 1, &direction);
    if (fabsf(direction.z) < 1e-6f)
        return false;
    const float k = (kPictureDepth - origin.z) / direction.z;
    if (k <= 0)
        return false;
    const Coord3f hit = Plus(origin, Scale(direction, k));
    const float *r = card.rect;
    const float g = card.grow.current > 0 ? card.grow.current : 1;
    const float radius = kPickRadius / g;
    return hit.x >= r[0] - radius && hit.x <= r[2] + radius && hit.y >= r[1] - radius && hit.y <= r[3] + radius;
}

void CardSelect::Light() {
    const bool over = FrameIsMouseOver(m_frameId);
    int lit = -1;
    u32 underMouse = 0;
    if (over)
        for (u32 i = 0; i < Count() && lit < 0; ++i)
            if ((m_cards[i]->flags & UI_CARD_DRAWN) && HitsCard(i, m_mouse[0], m_mouse[1]))
                lit = int(i), underMouse = 1;
    if (lit < 0)
        lit = m_selection;
    for (u32 i = 0; i < Count(); ++i) {
        Card &card = *m_cards[i];
        const bool on = int(i) == lit;
        if (on == bool(card.flags & UI_CARD_LIT))
            continue;
        card.flags ^= UI_CARD_LIT;
        UiCardSelectNotice notice = {underMouse, i};
        FrameNotify(m_frameId, UI_CARD_SELECT_NOTIFY_LIT, &notice, nullptr);
        if (m_fadeStage != 1)
            PlaySoundFile(UI_CARD_SOUND_LIT);
    }
}

void CardSelect::SetView() const {
    const float aspect = m_client[0] > 0 && m_client[1] > 0 ? m_client[0] / m_client[1] : 1;
    const float halfWidth = kViewDistance * tanf(m_fov / 2), halfHeight = halfWidth / aspect;
    const float rect[4] = {-halfWidth, -halfHeight, halfWidth, halfHeight};
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, kViewDistance);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    const Coord3f eye = {0, 0, kEyeZ}, target = {0, 0, 0}, up = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
}

void CardSelect::Draw() {
    m_renderList.SetCountFewer(0);
    for (u32 i = 0; i < Count(); ++i) {
        const Card &card = *m_cards[i];
        if (!(card.flags & UI_CARD_DRAWN))
            continue;
        m_renderList.Add(card.picture);
        for (HGrModel text : card.textModels)
            m_renderList.Add(text);
        if (int(i) == m_selection)
            m_renderList.Add(card.border);
        m_renderList.Add(card.frame);
    }
    m_drawn = m_renderList.Count();
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    SetView();
    if (m_renderList.Count())
        GrModelsSetView(m_renderList.Count(), m_renderList.Ptr());
    const u32 zero = 0;
    GrDeviceClear(nullptr, 2, &zero);
    if (m_renderList.Count())
        GrDeviceRenderModels(nullptr, m_renderList.Count(), m_renderList.Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void CardSelect::OnRender(void *) {
    Draw();
}

void CardSelect::OnMouseMove(void *data) {
    if (const auto *mouse = static_cast<const FrameMsgMouse *>(data)) {
        m_mouse[0] = mouse->x;
        m_mouse[1] = mouse->y;
    }
}

void CardSelect::OnMouseButton(void *data) {
    const auto *mouse = static_cast<const FrameMsgMouse *>(data);
    if (!mouse)
        return;
    m_mouse[0] = mouse->x;
    m_mouse[1] = mouse->y;
    for (u32 i = 0; i < Count(); ++i) {
        const Card &card = *m_cards[i];
        if (!OnArc(i) || !HitsCard(i, mouse->x, mouse->y))
            continue;
        if (card.flags & UI_CARD_ENABLED)
            Select(i, mouse->doubleClick ? 1 : 0);
        else
            FrameNotify(m_frameId, UI_CARD_SELECT_NOTIFY_DISABLED_CLICK, reinterpret_cast<void *>(uintptr_t(i)), nullptr);
        return;
    }
}

void CardSelect::OnKeyDown(void *data) {
    const auto *key = static_cast<const FrameMsgKey *>(data);
    const u32 n = Count();
    if (!key || key->key < kKeyFirst || key->key > kKeyLast || !n)
        return;
    const bool forward = key->key >= 30;
    u32 from = m_selection >= 0 ? u32(m_selection) : forward ? n - 1 : 0;
    for (u32 tries = 0; tries < n; ++tries) {
        from = forward ? (from + 1) % n : (from + n - 1) % n;
        if (m_cards[from]->flags & UI_CARD_ENABLED) {
            Select(from, 0);
            return;
        }
    }
}

void CardSelect::FillState(UiCardSelectState *state) const {
    *state = {m_selection, m_scroll.current, m_scroll.target, m_fadeStage, m_fadeClock, m_fov, m_visibleWidth,
              m_textUnits[0], m_textUnits[1], Count(), m_drawn};
}

bool CardSelect::FillCard(u32 index, UiCardSelectCardState *state) const {
    if (index >= Count())
        return false;
    const Card &card = *m_cards[index];
    Coord3f position = {}, tangent;
    const float t = ArcPos(index);
    if (t >= 0 && t <= 1)
        UiCardSelectPathEval(m_arc.Ptr(), m_arc.Count(), t, &position, &tangent);
    *state = {card.flags, t, m_fadeIn[index].current, card.grow.current, position, card.mark != kNoMark,
              card.textModels.Count()};
    return true;
}

CardSelect *Find(FrameId frameId) {
    for (CardSelect *self : Live())
        if (self->m_frameId == frameId)
            return self;
    return nullptr;
}

}  // namespace

// ---- geometry ------------------------------------------------------------------------------------------

float UiCardSelectArcPos(u32 index, u32 count, u32 visibleCards, float scroll) {
    const float d = float(visibleCards) - 1;
    return 0.5f - 0.5f * (float(count) - 1) / d + float(index) / d + scroll;
}

float UiCardSelectScrollLimit(u32 count, u32 visibleCards) {
    const float d = float(visibleCards);
    const float limit = (0.5f * (float(count) - 1) - (0.5f * d - 2)) / (d - 1);
    return limit >= 0 && float(count) > d - 2 ? limit : -1;
}

void UiCardSelectArcPoints(const UiCardSelectParams *params, float visibleWidth, TArray<Coord3f> *points) {
    const u32 k = params->visibleCards - 1;
    const float e = 0.5f * params->cardWidth + 0.5f * visibleWidth;
    const float f = (params->centreDepth - params->edgeDepth) * e;
    points->SetCountFewer(0);
    for (u32 j = 0; j < k; ++j) {
        // A single point (two visible cards) stands at angle 0 instead of dividing 0 by 0.
        const float angle = k > 1 ? kPi * float(j) / float(k - 1) : 0;
        points->Add({-e * cosf(angle), 0, f * sinf(angle) + params->edgeDepth});
    }
}

void UiCardSelectPathEval(const Coord3f *points, unsigned count, float t, Coord3f *position, Coord3f *tangent) {
    ASSERT(t >= 0.0f && t <= 1.0f);
    const float s = t * float(count - 1);
    const unsigned i0 = unsigned(floorf(s)), i1 = unsigned(ceilf(s));
    ASSERT(i0 < count);
    ASSERT(i1 < count);
    const Coord3f &p0 = points[i0 ? i0 - 1 : i0], &p1 = points[i0], &p2 = points[i1];
    const Coord3f &p3 = points[i1 + 1 < count ? i1 + 1 : i1];
    const Coord3f a = Scale(Plus(Sub(Scale(p1, 3), p0), Sub(p3, Scale(p2, 3))), 0.5f);
    const Coord3f b = Sub(Plus(p0, Scale(p2, 2)), Plus(Scale(p1, 2.5f), Scale(p3, 0.5f)));
    const Coord3f c = Scale(Sub(p2, p0), 0.5f);
    const float u = s - float(i0);
    *position = Plus(Scale(Plus(Scale(Plus(Scale(a, u), b), u), c), u), p1);
    *tangent = Plus(Scale(Plus(Scale(a, 3 * u), Scale(b, 2)), u), c);
}

void UiCardSelectGlowPixels(u32 pixels[32 * 32]) {
    for (unsigned i = 0; i < 32; ++i)
        for (unsigned j = 0; j < 32; ++j) {
            const float x = 2 * (float(j) / 32 - 0.5f), y = 2 * (float(i) / 32 - 0.5f);
            const float r = sqrtf(x * x + y * y);
            const float fall = fmaxf(0, 1 - r);
            const u32 grey = u32(floorf(200 * fall * fall));
            pixels[i * 32 + j] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
}

HGrMaterial UiCardSelectPictureMaterial(u32 fileId) {
    HGrTexture texture = ArchiveTexture(fileId, 64);
    const unsigned op = 0;
    const u32 flags = 0x180;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x100, 0);
    HandleClose(texture);
    return material;
}

int UiCardSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CardSelect>::Proc(hdr, msgData, result);
}

// ---- tests ---------------------------------------------------------------------------------------------

bool UiCardSelectGetStateForTest(FrameId frameId, UiCardSelectState *state) {
    const CardSelect *self = Find(frameId);
    if (self)
        self->FillState(state);
    return self != nullptr;
}

bool UiCardSelectGetCardForTest(FrameId frameId, u32 index, UiCardSelectCardState *card) {
    const CardSelect *self = Find(frameId);
    return self && self->FillCard(index, card);
}

u32 UiCardSelectLiveCardsForTest() {
    return s_cardCount;
}
