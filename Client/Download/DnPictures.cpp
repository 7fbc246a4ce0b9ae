/*
 * Maps each picture number to its embedded data by table position; a number past the end is fatal.
 */
#include "Client/Download/DnDlg.h"

namespace {

#include "Client/Download/DnPictures.inc"

}  // namespace

const DnPictureData &DnGetPicture(EDnPicture picture) {
    static const DnPictureData *const s_pictures[DN_PICTURES] = {&kLogo, &kLogoFull, &kBanner, &kIcon, &kEmblem};
    if (picture >= DN_PICTURES)
        FATAL("picture");
    return *s_pictures[picture];
}
