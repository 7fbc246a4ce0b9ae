// The map picture: a small control showing the picture of a map (mission, outpost or explorable
// area), asking the download service for the picture's file at once when the archive lacks it.
// Create parameter: the map id as the pointer's value. Transparent to the mouse.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    UI_MAP_PICTURE_STYLE_NO_BORDER = 0x1000,
    UI_MAP_PICTURE_STYLE_NO_LABEL = 0x2000,
};
enum : u32 {
    UI_MAP_PICTURE_MSG_SET_MAP = 70,  // data: the map id
};
enum : u32 {
    UI_MAP_PICTURE_CHILD_IMAGE = 0,
    UI_MAP_PICTURE_CHILD_LABEL = 1,
};
// The picture of map 0, and what a map without a picture shows.
constexpr u32 UI_MAP_PICTURE_FILE_DEFAULT = 164483;
constexpr u32 UI_MAP_PICTURE_NO_PICTURE_COLOR = 0xFFFF00FF;

int UiMapPictureProc(const FrameMsgHdr *hdr, void *msgData, void *result);
