// What the controller files share: the builders of the kinds each file holds and the small rig
// steps several controllers take.
#pragma once

#include <memory>

#include "Client/Ui/Game/CamController.h"

// PrefGetFlag index of the camera-behind preference.
constexpr unsigned CAM_PREF_FLAG_CAMERA_BEHIND = 91;

// Follow, stick, key, mouse-move and duo (CamFollow.cpp); observe and overview (CamObserve.cpp).
std::unique_ptr<CamController> CamFollowCreate(u32 kind, CamRig *rig, const CamControllerArgs *args);
std::unique_ptr<CamController> CamObserveCreate(u32 kind, CamRig *rig, const CamControllerArgs *args);

// targetYaw and yaw become the direction the camera looks now, persisted with CAM_RIG_PERSIST.
void CamKeepViewYaw(CamRig *rig);
// The controlled character walks the way the camera faces (nothing while the yaw is unknown).
void CamMoveAlongYaw(const CamRig *rig);
// Turns targetYaw to a direction; a zero direction has none and changes nothing.
void CamTurnToDir(CamRig *rig, const float dir[2]);
BOOL CamBehindPreferred();
