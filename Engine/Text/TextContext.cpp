/*
 * Manages the text context held in a property slot, and its pool of scratch buffers. TextRegister
 * installs the procedures that make and destroy the context. TextScratchTake moves a buffer from
 * the free list to the in-use list, where it stays until TextReleaseBuffers returns all of them at
 * once and deletes the surplus.
 */
#include "Engine/Text/TextContext.h"

#include "Base/Rtl/Prop.h"

static void *TextContextCreate() {
    TextContext *context = new TextContext();
    context->m_spanArray.SetGrowStep(16);
    context->byteBuffer.SetGrowStep(256);
    context->decodeIdArray.SetGrowStep(64);
    context->textBuffer.SetGrowStep(128);
    return context;
}

static void FreeList(TextScratch *node) {
    while (node) {
        TextScratch *next = node->next;
        delete node;
        node = next;
    }
}

static void TextContextDestroy(void *state) {
    TextContext *context = (TextContext *)state;
    // The decoder's records live in the context, so they go while it still exists.
    TextDecodeDestroy(context);
    FreeList(context->inUseHead);
    FreeList(context->freeHead);
    delete context;
}

void TextRegister() {
    PropRegisterCreate(PROP_SLOT_TEXT, TextContextCreate);
    PropRegisterDestroy(PROP_SLOT_TEXT, TextContextDestroy);
}

TextContext *TextGetContext() {
    TextContext *context = (TextContext *)PropGetSlot(PROP_SLOT_TEXT);
    ASSERT(context);
    return context;
}

// Keeps the pointer, not a copy, so bitmap must stay alive while ids are encoded.
void TextSetSecureStrings(unsigned count, const u32 *bitmap) {
    TextContext *context = TextGetContext();
    ASSERT(!context->strCount || (context->strCount == count));
    context->strCount = count;
    context->secureStrings = bitmap;
}

TArray<char16_t> *TextScratchTake() {
    TextContext *context = TextGetContext();
    TextScratch *node = context->freeHead;
    if (node) {
        context->freeHead = node->next;
        if (!context->freeHead)
            context->freeTail = nullptr;
        --context->m_freeCount;
    } else {
        node = new TextScratch();
        node->words.SetGrowStep(TEXT_SCRATCH_GROW_STEP);
    }
    node->next = nullptr;
    if (context->inUseTail)
        context->inUseTail->next = node;
    else
        context->inUseHead = node;
    context->inUseTail = node;
    ++context->inUseCount;
    // Old words left in a reused buffer would be taken for a segment to join.
    node->words.SetCount(0);
    return &node->words;
}

// Ends the life of every scratch result handed out so far.
void TextReleaseBuffers() {
    TextContext *context = TextGetContext();
    if (context->inUseHead) {
        if (context->freeTail)
            context->freeTail->next = context->inUseHead;
        else
            context->freeHead = context->inUseHead;
        context->freeTail = context->inUseTail;
        context->m_freeCount += context->inUseCount;
        context->inUseHead = context->inUseTail = nullptr;
        context->inUseCount = 0;
    }
    // Trims from the head, where the buffers that have been free longest stand.
    while (context->m_freeCount > TEXT_SCRATCH_SPARE_MAX) {
        TextScratch *node = context->freeHead;
        context->freeHead = node->next;
        --context->m_freeCount;
        delete node;
    }
    // If trimming emptied the list, the tail would still point at a deleted node.
    if (!context->freeHead)
        context->freeTail = nullptr;
}
