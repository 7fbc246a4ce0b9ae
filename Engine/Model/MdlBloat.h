// Expansion of packed model files (archive stream 0, as the file servers deliver them) into the
// loadable model stream, the collision stream and, for type-5 files, two interface images. The
// packed bytes come from outside: every count is checked against the bytes before it is used, and
// a chunk that breaks a rule is reported and written empty; nothing in it may crash the client.
// The expansion keeps no static state: the download layer may run it on its own thread.
#pragma once

#include "Base/Os/OsTypes.h"
#include <vector>

struct MdlBloatState;

// Expands the packed file image data of archive file fileId. With state, a type-5 file takes two
// calls (conversion, then the images) and *state holds the work between them; a type-2 file and a
// call without state finish at once and leave *state NULL. FALSE only when a chunk failed.
BOOL MdlBloat(u32 fileId, unsigned bytes, const void *data, MdlBloatState **state);
// Writes the interface images of a type-5 file from its stream 0; nonzero when chunk 4003 exists.
unsigned IMdlDecompUnpackUiImpostor(u32 fileId);

// One signed delta code read at *cursor: *value (the base on entry) moves by the magnitude.
BOOL ExpandSignedDeltaVLEToWord(const u8 **cursor, const u8 *end, u16 *value);
// count second-difference codes of rising times, appended to out.
BOOL ExpandUnsignedDeltaDeltaVLEToDword(const u8 **cursor, const u8 *end, unsigned count,
                                        std::vector<u32> *out);

// The count packed cloth records in bytes (the cloth section of a packed geometry behind its head):
// appends each cloth's loadable record to out. FALSE, logged, when a record is invalid.
BOOL IMdlDecompCloth(unsigned bytes, unsigned count, const u8 *records, std::vector<u8> *out);
// TRUE when every edge of the triangle list is connected to one of the vertices 0 .. lockCount-1.
BOOL IMdlClothValidate(unsigned vertexCount, unsigned indexCount, const u16 *indices,
                       unsigned lockCount);
