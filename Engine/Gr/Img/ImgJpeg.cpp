#include "Engine/Gr/Img/ImgJpeg.h"

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

#include "Base/Rtl/Log.h"

namespace {

constexpr unsigned OUTPUT_STEP = 64 << 10;

// The library's own error handler ends the process: ours jumps back and the write fails.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr info) {
    ErrorManager *err = (ErrorManager *)info->err;
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    LogMsg(LOG_TYPE_ERROR, "JPEG output failed: %s", text);
    longjmp(err->jump, 1);
}

void OutputMessage(j_common_ptr) {
    // Warnings don't stop the output and have no reader here.
}

// Compressed bytes go straight into the caller's array, which grows in steps.
struct Destination {
    jpeg_destination_mgr pub;
    TArray<u8> *out;
};

void InitDestination(j_compress_ptr c) {
    Destination *d = (Destination *)c->dest;
    d->out->SetCount(OUTPUT_STEP);
    d->pub.next_output_byte = d->out->Ptr();
    d->pub.free_in_buffer = OUTPUT_STEP;
}

boolean EmptyOutputBuffer(j_compress_ptr c) {
    // The whole buffer is full: the library asks for more room.
    Destination *d = (Destination *)c->dest;
    unsigned used = d->out->Count();
    d->out->SetCount(used + OUTPUT_STEP);
    d->pub.next_output_byte = d->out->Ptr() + used;
    d->pub.free_in_buffer = OUTPUT_STEP;
    return TRUE;
}

void TermDestination(j_compress_ptr c) {
    Destination *d = (Destination *)c->dest;
    d->out->SetCountFewer(d->out->Count() - (unsigned)d->pub.free_in_buffer);
}

void InitErrors(ErrorManager *err, jpeg_compress_struct *c) {
    c->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.output_message = OutputMessage;
}

// Whether this library takes our pixel layout; asked once per process.
BOOL LibraryReady() {
    jpeg_compress_struct c;
    ErrorManager err;
    InitErrors(&err, &c);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return FALSE;
    }
    jpeg_create_compress(&c);
    c.in_color_space = JCS_EXT_BGRX;
    c.input_components = 4;
    jpeg_set_defaults(&c);
    jpeg_destroy_compress(&c);
    return TRUE;
}

// Everything that setjmp must not see change lives in the caller; this frame holds only
// trivially destructible state.
BOOL Compress(u8 *bits, const Coord2u *dims, TArray<u8> *out) {
    jpeg_compress_struct c;
    ErrorManager err;
    Destination dest;
    InitErrors(&err, &c);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return FALSE;
    }
    jpeg_create_compress(&c);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    dest.out = out;
    c.dest = &dest.pub;
    c.image_width = dims->x;
    c.image_height = dims->y;
    c.in_color_space = JCS_EXT_BGRX;
    c.input_components = 4;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, IMG_JPEG_QUALITY, TRUE);
    jpeg_start_compress(&c, TRUE);
    u64 pitch = (u64)dims->x * 4;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = bits + c.next_scanline * pitch;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return TRUE;
}

}  // namespace

BOOL ImgJpegWrite(void **levelBits, const u32 *, unsigned format, const Coord2u *dims,
                  unsigned levels, TArray<u8> *out) {
    if (format != GR_FORMAT_XRGB8888 || levels != 1 || !dims->x || !dims->y)
        return FALSE;
    // Thread-safe once; a library that fails is not asked again.
    static const BOOL s_ready = LibraryReady();
    if (!s_ready)
        return FALSE;
    return Compress((u8 *)levelBits[0], dims, out);
}
