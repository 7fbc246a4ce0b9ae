// The codec interface every image file format follows. A probe looks at a whole file held in
// memory and answers TRUE only for a file its reader decodes safely; the loader then allocates
// image memory of the probed format, dims and levels and calls the reader, which trusts the
// probe. Writers encode into an empty byte array and answer FALSE for what they don't support.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgFmt.h"

typedef BOOL (*ImgCodecProbe)(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                              unsigned *levels);
typedef void (*ImgCodecRead)(const void *data, unsigned bytes, unsigned format,
                             const Coord2u *dims, unsigned levels, void **levelBits,
                             u32 *palette);
typedef BOOL (*ImgCodecWrite)(void **levelBits, const u32 *palette, unsigned format,
                              const Coord2u *dims, unsigned levels, TArray<u8> *out);

// For probes: a file that carries the format's signature but is refused logs one line; the
// loader tries every probe, so refusals before the signature stay silent. Answers FALSE.
BOOL ImgCodecRefuse(const char *codec, const char *reason);


// Bytes of a chain of levels in 64 bits.
u64 ImgCodecChainBytes(unsigned format, const Coord2u *dims, unsigned levels);
