// The image control and the image-list control.
#include <algorithm>

#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Both controls draw on this one layer and test its bit in dirtyLayers, so a repaint that concerns
// other layers adds no image.
constexpr u32 kImageLayer = 5;

// Both image controls pass the mouse to their parent as notifications.
void NotifyMouse(const FrameMsgHdr *hdr, void *msgData) {
    // Other messages are dropped here. CtlImgProc then answers 0, while CtlImageListProc still
    // hands the message to FrameDefProc.
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_OVER:
        FrameNotify(hdr->frameId, CTL_IMG_NOTIFY_MOUSE_OVER, msgData, nullptr);
        break;
    case FRAME_MSG_MOUSE_BUTTON:
        FrameNotify(hdr->frameId, CTL_IMG_NOTIFY_MOUSE_BUTTON, msgData, nullptr);
        break;
    case FRAME_MSG_DRAG_END:
        FrameNotify(hdr->frameId, CTL_IMG_NOTIFY_DRAG_END, msgData, nullptr);
        break;
    default:
        break;
    }
}

// ---- image ------------------------------------------------------------------------------------------

struct CtlImg {
    // The picture's own size. Measuring starts from it, and its ratio of width to height steers
    // the fit and fill modes.
    Coord2f size = {0, 0};
    // Where the whole picture lies in the frame, which in the fill modes can reach beyond it.
    // Paint writes it and the two point conversions read it, so it is empty until the first paint
    // with a material.
    Rect2f imageRect = {0, 0, 0, 0};
    // A duplicated handle that belongs to this object: SetImage closes it when replacing it, the
    // destructor at the end. Null means nothing is drawn.
    HGrMaterial material = nullptr;
    Coord2f uvSize = {0, 0};
    Coord2f uvPos = {0, 0};
    TArray<CtlImgTransform> transforms;

    CtlImg() { transforms.SetGrowStep(4); }
    virtual ~CtlImg() {
        if (material)
            HandleClose(material);
    }
};

CtlImg *Img(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<CtlImg *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

void SetImage(FrameId frameId, CtlImg *obj, const CtlImgImage *prop) {
    ASSERT(prop && "prop");
    // The new handle is taken before the old one is closed, so setting the material that is
    // already held does not let go of it in between.
    HGrMaterial material = prop->material ? HandleDuplicate(prop->material) : nullptr;
    if (obj->material)
        HandleClose(obj->material);
    obj->material = material;
    obj->uvSize = prop->uvSize;
    obj->uvPos = prop->uvPos;
    obj->size = prop->size;
    FrameInvalidateContent(frameId);
    // The size may have changed too, and it decides the answer to FRAME_MSG_MEASURE, so a repaint
    // alone would not be enough.
    FrameInvalidateLayout(frameId);
}

// Needs a material; the caller tests for it. The quad that is drawn and the rectangle kept for
// point conversion differ in the fill modes, hence the two results of CtlImgScale.
void Paint(FrameId frameId, CtlImg *obj, const FrameMsgPaint *paint) {
    FrameInvalidateLayout(frameId);
    const Coord2f frameSize = {paint->clientWidth, paint->clientHeight};
    Rect2f quad, image;
    // Copies, because CtlImgScale crops the texture window in place. Working on the members would
    // crop the picture further at every paint.
    Coord2f uvSize = obj->uvSize, uvPos = obj->uvPos;
    CtlImgScale(FrameTestStyles(frameId, CTL_IMG_STYLE_FIT | CTL_IMG_STYLE_FILL | CTL_IMG_STYLE_FILL_ORIGIN),
                &frameSize, &obj->size, &quad, &image, &uvSize, &uvPos);
    obj->imageRect = image;
    HGrModel model = nullptr;
    FrameAddMaterial(frameId, &quad, obj->material, &uvSize, &uvPos, kImageLayer, &model);
    // Each matrix is built on a pushed level of the texture transform and popped again, so entries
    // do not multiply into each other and the stack ends as it began.
    for (const CtlImgTransform &entry : obj->transforms) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, entry.rows[0], entry.rows[1], entry.rows[2]);
        GrModelSetTexTransform(model, entry.index);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    HandleClose(model);
}

// Answers the picture's size, shrunk to the available room with its proportions kept and not
// enlarged. A 200 x 100 picture in 100 x 40 first gets h1 = 50 from the width; 40 is less, so the
// answer is 100 * 40 / 50 = 80 by 40.
void MeasureImage(const CtlImg *obj, FrameMsgMeasure *msg) {
    const float w = obj->size.x, h = obj->size.y, W = msg->available.x, H = msg->available.y;
    if (w <= 0 || h <= 0) {
        *msg->size = {0, 0};
        return;
    }
    // The height once the width fits. It is 0 when no width is available, and the test below then
    // keeps the division by h1 from being reached.
    const float h1 = W < w ? h * W / w : h;
    *msg->size = H < h1 ? Coord2f{std::min(W, w) * H / h1, H} : Coord2f{std::min(W, w), h1};
}

// ---- image-list cell ----------------------------------------------------------------------------------

struct CtlImageList {
    // Kept here because Set has no message header from which to take the frame.
    FrameId frameId = 0;
    HFrameImageList imageList = nullptr;
    u32 index = CTL_IMAGELIST_NONE;

    virtual ~CtlImageList() {
        if (imageList)
            HandleClose(imageList);
    }
    void Set(const CtlImageListImage *image) {
        ASSERT(image->imageList && "image.imageList");
        // Duplicated before the old list is closed, so passing the list already held, perhaps just
        // to change the index, works.
        HFrameImageList list = HandleDuplicate(image->imageList);
        if (imageList)
            HandleClose(imageList);
        imageList = list;
        index = image->index;
        FrameInvalidateContentLayers(frameId, 1u << kImageLayer);
    }
};

CtlImageList *Cell(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<CtlImageList *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

}  // namespace

// The quad is the area to draw and image is where the full picture would lie; uvSize and uvPos are
// read and then narrowed to the part that shows. Callers must fill both in beforehand.
void CtlImgScale(u32 styles, const Coord2f *frameSize, const Coord2f *size, Rect2f *quad, Rect2f *image,
                 Coord2f *uvSize, Coord2f *uvPos) {
    const float width = frameSize->x, height = frameSize->y;
    *quad = {0, 0, width, height};
    *image = *quad;
    const u32 mode = styles & (CTL_IMG_STYLE_FIT | CTL_IMG_STYLE_FILL | CTL_IMG_STYLE_FILL_ORIGIN);
    // Without a mode the picture is stretched over the frame. An empty frame or picture leaves the
    // same way, which keeps zero out of the divisions below.
    if (!mode || width <= 0 || height <= 0 || size->x <= 0 || size->y <= 0)
        return;
    const float a = width / height, b = size->x / size->y;
    // Fit wins if several mode bits are set. A 100 x 100 picture in a 200 x 100 frame has a = 2
    // and b = 1, so w = 200 * 1 / 2 = 100 and the quad runs from x = 50 to 150.
    if (mode & CTL_IMG_STYLE_FIT) {
        const float w = a <= b ? width : width * b / a;
        const float h = a <= b ? height * a / b : height;
        *quad = {(width - w) / 2, (height - h) / 2, (width + w) / 2, (height + h) / 2};
        *image = *quad;
        return;
    }
    const bool centred = mode & CTL_IMG_STYLE_FILL;
    if (a <= b) {
        // The picture is relatively wider than the frame, so its sides are cut. For a 200 x 100
        // picture in a 100 x 100 frame with uvSize.x 1, half is kept, uvPos.x moves by 0.25 when
        // centred, and image becomes (-50, 0, 150, 100).
        const float kept = uvSize->x * a / b;
        if (centred)
            uvPos->x += (uvSize->x - kept) / 2;
        uvSize->x = kept;
    } else {
        const float kept = uvSize->y * b / a;
        if (centred)
            uvPos->y += (uvSize->y - kept) / 2;
        uvSize->y = kept;
    }
    // The full scaled image, of which the frame shows the middle (or the part at the origin).
    const float w = a <= b ? height * b : width, h = a <= b ? height : width / b;
    *image = centred ? Rect2f{(width - w) / 2, (height - h) / 2, (width + w) / 2, (height + h) / 2}
                     : Rect2f{0, 0, w, h};
}

int CtlImgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *obj = new CtlImg;
        *hdr->param = obj;
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        // The creation data is a pointer to the image pointer. A null image is allowed: the
        // control then measures as (0, 0) until one is set.
        if (const auto *image = static_cast<const CtlImgImage *>(*static_cast<void **>(msgData)))
            SetImage(frameId, obj, image);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Img(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        CtlImg *obj = Img(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (obj->material && (paint->dirtyLayers & (1u << kImageLayer)))
            Paint(frameId, obj, paint);
        break;
    }
    case FRAME_MSG_MEASURE:
        MeasureImage(Img(hdr), static_cast<FrameMsgMeasure *>(msgData));
        return 1;
    // The normalised y runs against the frame's y. With imageRect (-50, 0, 150, 100), the point
    // (0.25, 0.25) lands at x = -50 + 50 = 0 and y = 0.75 * 100 = 75.
    case CTL_IMG_MSG_NORMAL_TO_POINT: {
        const Rect2f &r = Img(hdr)->imageRect;
        const auto *uv = static_cast<const Coord2f *>(msgData);
        *static_cast<Coord2f *>(result) = {r.x0 + uv->x * (r.x1 - r.x0), r.y0 + (1 - uv->y) * (r.y1 - r.y0)};
        break;
    }
    case CTL_IMG_MSG_POINT_TO_NORMAL: {
        const Rect2f &r = Img(hdr)->imageRect;
        const auto *p = static_cast<const Coord2f *>(msgData);
        auto *out = static_cast<Coord2f *>(result);
        // The rectangle is empty before the first paint, and dividing by its sides would fail.
        if (r.x1 == r.x0 || r.y1 == r.y0)
            *out = {0, 0};
        else
            *out = {(p->x - r.x0) / (r.x1 - r.x0), 1 - (p->y - r.y0) / (r.y1 - r.y0)};
        break;
    }
    case CTL_IMG_MSG_SET_IMAGE:
        SetImage(frameId, Img(hdr), static_cast<const CtlImgImage *>(msgData));
        break;
    case CTL_IMG_MSG_SET_TRANSFORMS: {
        CtlImg *obj = Img(hdr);
        const auto *list = static_cast<const CtlImgTransforms *>(msgData);
        // The new list replaces the old one, so a count of 0 removes the transforms.
        obj->transforms.SetCount(0);
        obj->transforms.AddN(list->entries, list->count);
        FrameInvalidateContent(frameId);
        break;
    }
    default:
        NotifyMouse(hdr, msgData);
        break;
    }
    return 0;
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, const Coord2f *size, const Coord2f *uvSize,
                    const Coord2f *uvPos) {
    ASSERT(size && uvSize && uvPos);
    // The fields are in another order than the parameters: the size comes first in the call but
    // last in the struct.
    CtlImgImage image = {material, *uvSize, *uvPos, *size};
    CtlSendMsg72(frameId, reinterpret_cast<uintptr_t>(&image));
}

int CtlImageListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *obj = new CtlImageList;
        *hdr->param = obj;
        obj->frameId = frameId;
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        if (const auto *image = static_cast<const CtlImageListImage *>(*static_cast<void **>(msgData)))
            obj->Set(image);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Cell(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        const CtlImageList *obj = Cell(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (obj->imageList && obj->index != CTL_IMAGELIST_NONE && (paint->dirtyLayers & (1u << kImageLayer)))
            FrameAddImage(frameId, &paint->client, obj->imageList, obj->index, kImageLayer, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const CtlImageList *obj = Cell(hdr);
        auto *msg = static_cast<FrameMsgMeasure *>(msgData);
        if (obj->imageList && obj->index != CTL_IMAGELIST_NONE)
            FrameImageListGetImageDims(msg->size, obj->imageList);
        else
            *msg->size = {0, 0};
        break;
    }
    // The receiver gets a duplicated handle of its own, or null, and has to close it.
    case CTL_IMAGELIST_MSG_GET_IMAGE: {
        ASSERT(result && "image");
        const CtlImageList *obj = Cell(hdr);
        auto *out = static_cast<CtlImageListImage *>(result);
        *out = {obj->imageList ? HandleDuplicate(obj->imageList) : nullptr, obj->index};
        break;
    }
    case CTL_IMAGELIST_MSG_GET_INDEX:
        ASSERT(result && "imageIndex");
        *static_cast<u32 *>(result) = Cell(hdr)->index;
        break;
    // The index travels in the pointer value itself, not behind it. A list must have been set
    // before.
    case CTL_IMAGELIST_MSG_SET_INDEX: {
        CtlImageList *obj = Cell(hdr);
        ASSERT(obj->imageList && "m_imageList");
        obj->index = u32(reinterpret_cast<uintptr_t>(msgData));
        FrameInvalidateContentLayers(frameId, 1u << kImageLayer);
        break;
    }
    case CTL_IMAGELIST_MSG_SET_IMAGE:
        Cell(hdr)->Set(static_cast<const CtlImageListImage *>(msgData));
        break;
    default:
        NotifyMouse(hdr, msgData);
        break;
    }
    // Create, destroy and measure come through here as well, so the default procedure runs after
    // the object was made, deleted or asked.
    return FrameDefProc(hdr, msgData, result);
}

// Either output may be null. The list handed out belongs to the caller; when the caller does not
// want it, the duplicate made for the answer is closed here.
void CtlImageListGetImage(FrameId frameId, HFrameImageList *imageList, u32 *index) {
    CtlImageListImage image = {nullptr, CTL_IMAGELIST_NONE};
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &image);
    if (imageList)
        *imageList = image.imageList;
    else if (image.imageList)
        HandleClose(image.imageList);
    if (index)
        *index = image.index;
}

u32 CtlImageListGetIndex(FrameId frameId) {
    // Preset, so a frame that leaves the message unanswered reads as having no image.
    u32 index = CTL_IMAGELIST_NONE;
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &index);
    return index;
}

// The cell duplicates the list, so the caller keeps its own handle and still has to close it.
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, u32 index) {
    CtlImageListImage image = {imageList, index};
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_SET_IMAGE, &image, nullptr);
}
