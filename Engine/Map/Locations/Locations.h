// The locations element: marked points of a map in two kinds, each with a position, an angle and
// a value. The compact Stripped form is bloated into the Bloated form when a map arrives.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct LocationsElement;

constexpr u32 LOCATIONS_MAGIC = 0x090923F8;
constexpr unsigned LOCATIONS_KINDS = 2;
constexpr unsigned LOCATIONS_STRIP_ENTRY_BYTES = 11;
constexpr unsigned LOCATIONS_BLOAT_ENTRY_BYTES = 16;

struct Location {
    float x;
    float y;
    float angle;  // radians
    float value;
};

LocationsElement *LocationsCreate();
// The Bloated chunk; NULL when it is bad.
LocationsElement *LocationsLoad(u32 bytes, const void *data);
void LocationsDestroy(LocationsElement *locations);
// Stripped to Bloated; FALSE (the output then holds a partial record) when the data are bad.
BOOL LocationsBloat(u32 bytes, const void *data, TArray<u8> *out);
// Reads a chunk of the given stage's framing into the element.
BOOL LocationsRead(LocationsElement *locations, unsigned stage, u32 bytes, const void *data);

unsigned LocationsGetCount(const LocationsElement *locations, unsigned kind);
const Location *LocationsGet(const LocationsElement *locations, unsigned kind);
