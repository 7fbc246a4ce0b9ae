// The account-edit wizard's object until its pages land: the 24-state page chain on its frame,
// no pages; it logs that it stands in and answers nothing.
#pragma once

#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Shared/UiInterfaceState.h"

constexpr u32 ACT_EDIT_STATES = 24;

class ActEdit : public UiCtlHandler {
public:
    ActEdit();
    void OnCreate(void *data) override;

    UiInterfaceState m_state;
};
