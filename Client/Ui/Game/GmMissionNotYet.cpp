/*
 * Defines the score box list's procedure through one seam macro.
 */
#include "Client/Ui/Game/GmMissionNotYet.h"

#include "Client/Ui/UiSeam.h"

UI_SEAM_PROC(ScoreBoxListProc)
