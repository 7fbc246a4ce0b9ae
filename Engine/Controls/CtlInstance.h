// Binds an object of a class to each frame of a frame class: the class registers
// CtlInstance<T>::Proc as its frame procedure. The object is made on FRAME_MSG_CREATE and
// destroyed on FRAME_MSG_DESTROY; its embedded layout arranges the children on FRAME_MSG_SIZE and
// answers FRAME_MSG_MEASURE. Other messages go to the class's handler for them:
//   static FrameProc T::Handler(u32 msgId)   // the handler, or null
// Handlers are plain frame procedures that reach their object through CtlInstancePtr<T>(hdr)
// (FRAME_MSG_GET_BASE and the class messages come without one). The create handler runs right
// after the object is bound, then the object's BuildLayout with its layout.
#pragma once

#include <type_traits>

#include "Engine/Controls/CtlLayout.h"

class CtlObject {
public:
    virtual ~CtlObject() = default;
    // Called once after the create handler, to build the layout of the children it made.
    virtual void BuildLayout(Ui::CLayout *) {}
    static FrameProc Handler(u32) { return nullptr; }

    FrameId m_frameId = 0;
    Ui::CLayout m_layout;
};

template <class T>
T *CtlInstancePtr(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && "hdr.param");
    ASSERT(*hdr->param && "*hdr.param");
    return static_cast<T *>(*hdr->param);
}

template <class T>
struct CtlInstance {
    static_assert(std::is_base_of_v<CtlObject, T>);

    static int Proc(const FrameMsgHdr *hdr, void *msgData, void *result) {
        const auto Ptr = [](const FrameMsgHdr *h) { return CtlInstancePtr<T>(h); };
        switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT(!*hdr->param && "!*hdr.param");
            T *ptr = new T;
            *hdr->param = ptr;
            ASSERT(Ptr(hdr) == ptr && "Ptr(hdr) == ptr");
            ptr->m_frameId = hdr->frameId;
            ptr->m_layout.SetFrame(hdr->frameId);
            if (const FrameProc create = T::Handler(FRAME_MSG_CREATE))
                create(hdr, msgData, result);
            // The create handler may have destroyed the frame and with it the object.
            if (*hdr->param == ptr)
                ptr->BuildLayout(&ptr->m_layout);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Ptr(hdr);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_SIZE: {
            const auto *size = static_cast<const FrameMsgSize *>(msgData);
            const Rect2f client = {0, 0, size->clientSize.x, size->clientSize.y};
            Ptr(hdr)->m_layout.Arrange(&client);
            return CallHandler(hdr, msgData, result);
        }
        case FRAME_MSG_MEASURE: {
            const int answer = FrameDefProc(hdr, msgData, result);
            auto *measure = static_cast<FrameMsgMeasure *>(msgData);
            Coord2f size;
            Ptr(hdr)->m_layout.Measure(&size, &measure->available);
            if (size.x != 0 || size.y != 0)
                *measure->size = size;
            return answer;
        }
        default:
            return CallHandler(hdr, msgData, result);
        }
        return FrameDefProc(hdr, msgData, result);
    }

private:
    static int CallHandler(const FrameMsgHdr *hdr, void *msgData, void *result) {
        if (const FrameProc handler = T::Handler(hdr->msgId)) {
            ASSERT((hdr->param == NULL || *hdr->param != NULL) && "hdr.param == NULL || *hdr.param != NULL");
            handler(hdr, msgData, result);
        }
        return FrameDefProc(hdr, msgData, result);
    }
};
