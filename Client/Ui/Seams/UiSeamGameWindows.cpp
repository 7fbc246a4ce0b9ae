// Stand-ins of the in-game windows' controls.
#include "Client/Ui/Seams/GmCtl.h"

#include "Client/Ui/Seams/UiSeam.h"

UI_SEAM_PROC(GmCtlColorProc)

UI_SEAM_PROC(GmCtlItemProc)
