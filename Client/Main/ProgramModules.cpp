#include "Client/Main/ProgramModules.h"

#include "Base/Crypt/CptRsa.h"
#include "Base/Event/EvtApi.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Prop.h"
#include "Client/Account/AcctCli.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Composite/CompositeMap.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Download/Download.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/World/Register/WorldCliRegister.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/FModDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Text/TextContext.h"
#include "Net/FileCli/FcCli.h"
#include "Net/Msg/MsgChannel.h"
#include "Platform/Gfx/Gl/GfxGl.h"

// The key is read at every check, so a changed setting takes effect without a restart; with no
// key every image is refused and self-update is off.
static BOOL VerifyUpdate(const void *data, unsigned bytes, const void *sig, unsigned sigBytes) {
    char16_t key[1024];
    if (!OsSettingGet(OS_SETTING_SELF_UPDATE_KEY, NULL, arrsize(key), key) || !key[0])
        return FALSE;
    return CryptVerifyRsaSha256(key, data, bytes, sig, sigBytes);
}

// The expanders of received files, one per kind whose module has landed.
static int ExpandTexture(u32, unsigned bytes, const void *data, TArray<u8> *newData, void **state) {
    return GrImageConvertMtexStep(bytes, data, newData, (MtexEncodeState **)state);
}

// Maps are bloated into their stream 1 and stored as received; the terrain texture step writes
// the stored form itself and its result is not a failure of the download.
static int ExpandMap(u32 fileId, unsigned bytes, const void *data, TArray<u8> *, void **) {
    return MapBloatFile(fileId, bytes, data, nullptr, nullptr, nullptr);
}
static int ExpandTerrainTexture(u32, unsigned bytes, const void *data, TArray<u8> *newData, void **) {
    return MapBloatTerrainTexture(bytes, data, newData);
}

// A model keeps its packed form as stream 0 and gains its loadable streams beside it. A failed chunk
// makes the file client fetch the file again, within its retry cap.
static int ExpandModel(u32 fileId, unsigned bytes, const void *data, TArray<u8> *, void **state) {
    return MdlBloat(fileId, bytes, data, (MdlBloatState **)state);
}

namespace {
// The agent views read the character client through this table.
const u32 *AvClassGetData(u32 classId) {
    const CharCliClassData *data = CharCliClassGetData(classId);
    return data ? data->words : nullptr;
}
BOOL AvMarkerGet(u32 markerId, AvCharMarker *out) {
    CharCliMarker marker;
    const BOOL found = CharCliMarkerGet(markerId, &marker);
    out->id = marker.id;
    static_assert(sizeof(out->data) == sizeof(marker.data));
    memcpy(out->data, marker.data, sizeof(out->data));
    return found;
}
BOOL AvEnumCompositeData(u32 agentId, unsigned *index, u32 *part) {
    return CharCliCharacterEnumCompositeData(agentId, index, part);
}
const char16_t *AvAgentGetName(u32 agentId) {
    return CharCliAgentGetName(agentId);
}
u32 AvPlayerGetAgent(u32 playerId) {
    return CharCliPlayerGetAgent(playerId);
}
BOOL AvAgentHasDisplay(u32 agentId) {
    return CharCliAgentHasDisplay(agentId);
}
u32 AvAgentGetAllegiance(u32 agentId) {
    return CharCliAgentGetAllegiance(agentId);
}
const AvCharCliProcs s_avCharProcs = {AvClassGetData,        AvAgentGetName,         AvMarkerGet,
                                      CharCliAppearanceGet,  AvEnumCompositeData,    AvPlayerGetAgent,
                                      CharCliGetOwnName,     CharCliPlayerGetTitle,  CharCliTitleGetText,
                                      CharCliPlayerGetLinkedPair, AvAgentHasDisplay, AvAgentGetAllegiance,
                                      CharCliAgentGetCompositeModel, CharCliAgentGetCompositePart,
                                      CharCliAgentGetCompositeColor, CharCliAgentGetEquippedItem,
                                      CharCliSendTargets};
// The composite models read the same answers.
const u32 *CompAgentGetClassData(u32 agentId) {
    const CharCliClassData *data = CharCliAgentGetClassData(agentId);
    return data ? data->words : nullptr;
}
const CompositeCharProcs s_compositeCharProcs = {AvClassGetData, CompAgentGetClassData, CharCliAgentGetModelValue,
                                                 AvEnumCompositeData, CharCliAppearanceGet};
const CompositeMapProcs s_compositeMapProcs = {MapGetCubeMapTexture};
const MissionMsgProcs s_missionMsgProcs = {AvSetShadowPref, ChatIsLanguageValid};
const PrefNeighbourProcs s_prefNeighbourProcs = {UiGetPrefMapping, ChatIsLanguageValid};
}  // namespace

void ProgramRegisterModules() {
    RtlRegisterModules();
    EventRegister();
    FrameRegister();
    CtlRegister();
    GrRegister();
    ImgRegisterAll();
    Dx9Register();
    GrFontRegister();
    GfxGlRegister();
    MsgRegister();
    FcRegister();
    DownloadRegister();
    DownloadRegisterExpander(DOWNLOAD_FILE_MTEX, ExpandTexture);
    DownloadRegisterExpander(DOWNLOAD_FILE_MAP, ExpandMap);
    DownloadRegisterExpander(DOWNLOAD_FILE_TERRAIN_TEX, ExpandTerrainTexture);
    MapRegister();
    AgentRegister();
    CharCliRegister();
    AvSeqRegister();
    AvSetCharCliProcs(&s_avCharProcs);
    CompositeSetCharProcs(&s_compositeCharProcs);
    CompositeSetMapProcs(&s_compositeMapProcs);
    VcGameAddTables(AgentMsgRegister);
    VcGameAddListener(AgentSetConnection);
    VcGameAddTables(CharMsgRegister);
    CinematicCliRegister();
    VcGameAddTables(CinematicMsgRegister);
    GadgetRegisterSlot();
    VcGameAddTables(GadgetRegisterChannel);
    PrefSetCharacterSend(CharCliSendPrefBlock);
    PrefSetNeighbourProcs(&s_prefNeighbourProcs);
    AccountCliRegister();
    VcGameAddTables(AccountMsgRegister);
    WorldCliRegister();
    // The shell's screens not landed yet: their stand-ins fill the screen table.
    UiSeamsRegister();
    MissionMsgSetProcs(&s_missionMsgProcs);
    DownloadRegisterExpander(DOWNLOAD_FILE_MODEL, ExpandModel);
    DownloadRegisterExpander(DOWNLOAD_FILE_MODEL5, ExpandModel);
    TextRegister();
    SndRegister();
    FModDeviceRegister();
    DsDeviceRegister();
    // The program, its update copy and the tests check updates the same way.
    OsPatchSetVerifyProc(VerifyUpdate);
    OsWindowRegister();
}
