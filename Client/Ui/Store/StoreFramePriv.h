// The store frame's object, shared by its page machine (StorePages.cpp), its frame procedure
// (StoreFrame.cpp) and its server transactions (StoreServer.cpp).
#pragma once

#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Shared/UiInterfaceState.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreBackdrop.h"

// accountStatus values.
enum : u32 {
    STORE_ACCOUNT_NONE = 0,
    STORE_ACCOUNT_PENDING = 1,   // a login or an account creation is under way
    STORE_ACCOUNT_LINKED = 2,
};

class CStore : public UiCtlHandler {
public:
    CStore();
    ~CStore() override;

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override;
    void OnRender(void *data) override;
    void OnRenderDone(void *data) override;
    void OnUpdateTick(void *data) override;
    void OnLanguageChanged(void *data) override;
    void OnPaint(void *data) override;
    void OnNotify(void *data) override;
    void OnInputEvent(void *data) override;

    // ---- page machine (StorePages.cpp)
    void RefreshPages();
    void UpdateNav();
    void Back();
    void GoTo(u32 state);
    void SetNext(u32 state);
    void ClearNext();
    void Close();
    void Enable(bool enable);
    // Next along the link, then a refresh.
    void Advance();

    // ---- server transactions (StoreServer.cpp)
    void RequestOpen();
    void SendPurchase();
    void SendCreateAccount();
    void SendLogin();
    void ResendCatalogue();
    void OnAnswer(const FrameMsgInputEvent *event);
    void OnValueAnswer(u32 msgId, const void *payload, u32 bytes, bool valid, u32 error);
    void OnCatalogueAnswer(const void *payload, u32 bytes, bool valid, u32 error);
    void OnPurchaseAnswer(u32 msgId, const void *payload, bool valid, u32 error, bool showPrice);
    // An error box for a failed answer; an answer outside its limits shows STORE_ERROR_BAD_ANSWER.
    void ShowError(u32 child, u32 msgId, const void *payload, u32 bytes, bool valid);
    // The phone payment page's failed answer (client message 190, its record or null).
    void ShowPhoneError(const void *answer);
    void CreateWaitBox(u32 child, u32 styles);

    // ---- frame (StoreFrame.cpp)
    void OnLocalMsg(u32 msgId, void *data);
    void AskLeave();
    void AskLeaveCheckout();
    void AnswerCartRect(void *out);

    StoreBackdrop m_backdrop;
    u32 m_storeContext = 0;
    u32 m_category = STORE_CATEGORY_NONE;
    u32 m_accountStatus = STORE_ACCOUNT_NONE;
    u32 m_loginReady = 0;
    u32 m_phoneFlow = 0;
    u32 m_announcePromo = 0;
    UiInterfaceState m_state;
};

// The live store, null when none (one at a time: the cart and the local ids are the store's).
CStore *StoreLive();
