// The device's reverb environments through the driver's property sets, and the driver report.
#include <stdio.h>
#include <string.h>

#include <string>

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Ds/DsDeviceInt.h"
#include "Engine/Sound/SndEnv.h"

namespace {

constexpr u32 kAllParameters = 1;
constexpr u32 kProbeFurtherId = 0x10001;
constexpr u32 kEaxFlags = 0x20;
constexpr u32 kEaxBufferFlags = 7;

// A property record of 32-bit fields in order.
template <unsigned N>
struct EaxRecord {
    // Filled strictly in call order; used is the next free field, so the chain of calls is the
    // record's layout.
    u32 fields[N] = {};
    unsigned used = 0;
    // The bits are copied unchanged, so negative values and floats keep their representation in
    // the 32-bit field.
    EaxRecord &I(int v) {
        memcpy(&fields[used++], &v, 4);
        return *this;
    }
    EaxRecord &U(u32 v) {
        fields[used++] = v;
        return *this;
    }
    EaxRecord &F(float v) {
        memcpy(&fields[used++], &v, 4);
        return *this;
    }
    EaxRecord &F3(const float v[3]) { return F(v[0]).F(v[1]).F(v[2]); }
    // Catches a record with a missing or extra field before it reaches the driver. The 28-field
    // record gives 112 bytes.
    u32 Bytes() const {
        ASSERT(used == N);
        return N * 4;
    }
};

}  // namespace

// Travels through the driver enumeration as its context pointer, which is how the static callback
// reaches the device and collects text.
struct ReportState {
    std::string text;
    int count = 0;
    CDsDevice *device;
    const DsLibrary *library;
};

// The property sets are reached through a buffer, so a tiny hardware 3-D buffer is created and
// kept until EaxOff. Afterwards either both pointers are set or both are null. The buffer is not
// counted in m_hardwareSounds.
void CDsDevice::SetUpEax() {
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{DSBUFFERDESC_BYTES, DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE, 16, 0, &format,
                      GUID_NULL};
    if (DsFailed(m_ds->CreateSoundBuffer(&desc, &m_eaxBuffer, nullptr))) {
        m_eaxBuffer = nullptr;
        return;
    }
    if (DsFailed(m_eaxBuffer->QueryPropertySet(&m_eaxProps))) {
        m_eaxProps = nullptr;
        m_eaxBuffer->Release();
        m_eaxBuffer = nullptr;
    }
}

// The driver must allow both reading and writing the property; one that offers only reading does
// not qualify.
BOOL CDsDevice::Qualifies(const GUID &set, u32 id) {
    u32 support = 0;
    const u32 both = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return !DsFailed(m_eaxProps->QuerySupported(set, id, &support)) && (support & both) == both;
}

void CDsDevice::ProbeEax() {
    m_eaxProbed = 0;
    if (!m_eaxProps)
        return;
    // All six sets must qualify. The first and last are asked with kAllParameters and the four
    // between with kProbeFurtherId, ending at the first refusal.
    auto probeSets = [&](const GUID (&sets)[6]) {
        if (!Qualifies(sets[0], kAllParameters))
            return false;
        for (int i = 1; i < 6; ++i)
            if (!Qualifies(sets[i], i == 5 ? kAllParameters : kProbeFurtherId))
                return false;
        return true;
    };
    // Goes from the newest version down, and the allowed maximum counts as well: with a maximum of
    // 3, a driver that passes every probe is still recorded as 3. When nothing matches the version
    // stays 0.
    if (probeSets(EAX5_PROBE_SETS) && m_maxEaxVersion > 4)
        m_eaxProbed = 5;
    else if (probeSets(EAX4_PROBE_SETS) && m_maxEaxVersion > 3)
        m_eaxProbed = 4;
    else if (Qualifies(EAX3_LISTENER_SET, kAllParameters) &&
             Qualifies(EAX3_BUFFER_SET, kAllParameters) && m_maxEaxVersion > 2)
        m_eaxProbed = 3;
    else if (Qualifies(EAX2_LISTENER_SET, kAllParameters) &&
             Qualifies(EAX2_BUFFER_SET, kAllParameters) && m_maxEaxVersion > 1)
        m_eaxProbed = 2;
}

// Called on shutdown and when the driver refuses an environment. The zero version makes both
// environment setters return early from then on, and the property set is released before the
// buffer it came from.
void CDsDevice::EaxOff() {
    if (m_eaxProps)
        m_eaxProps->Release();
    m_eaxProps = nullptr;
    if (m_eaxBuffer)
        m_eaxBuffer->Release();
    m_eaxBuffer = nullptr;
    m_eaxInUse = 0;
}

void CDsDevice::SetEnvironment(const SndEnvironment *env) {
    if (!env || !m_listener || !m_eaxProps || (m_eaxInUse != 2 && m_eaxInUse != 3))
        return;
    DsResult r;
    if (m_eaxInUse == 3) {
        // The calls follow the record's field order, so a value cannot be moved without changing
        // its meaning to the driver. The literal values fill fields that are not taken from env.
        EaxRecord<28> rec;
        rec.U(0).F(7.5f).F(env->environmentDiffusion).I(env->room).I(env->roomHF).I(env->roomLF);
        rec.F(env->decayTime).F(env->decayHFRatio).F(env->decayLFRatio);
        rec.I(env->reflections).F(env->reflectionsDelay).F3(env->reflectionsPan);
        rec.I(env->reverb).F(env->reverbDelay).F3(env->reverbPan);
        rec.F(env->echoTime).F(env->echoDepth).F(env->modulationTime).F(env->modulationDepth);
        rec.F(env->airAbsorptionHF).F(5000.0f).F(250.0f).F(env->roomRolloffFactor).U(kEaxFlags);
        r = m_eaxProps->Set(EAX3_LISTENER_SET, kAllParameters, nullptr, 0, rec.fields, rec.Bytes());
    } else {
        // The shorter record has its own order, with the rolloff third, and leaves out the
        // low-frequency, pan, echo and modulation values.
        EaxRecord<14> rec;
        rec.I(env->room).I(env->roomHF).F(env->roomRolloffFactor).F(env->decayTime);
        rec.F(env->decayHFRatio).I(env->reflections).F(env->reflectionsDelay).I(env->reverb);
        rec.F(env->reverbDelay).U(0).F(7.5f).F(env->environmentDiffusion).F(env->airAbsorptionHF);
        rec.U(kEaxFlags);
        r = m_eaxProps->Set(EAX2_LISTENER_SET, kAllParameters, nullptr, 0, rec.fields, rec.Bytes());
    }
    // A driver that refuses the listener's environment gets none until the next start.
    if (DsFailed(r))
        EaxOff();
}

void CDsDevice::SetSoundEnvironment(DevSound sound, const SndSoundEnvironment *params) {
    IDirectSoundBuffer8 *dsb = reinterpret_cast<IDirectSoundBuffer8 *>(sound);
    if (!dsb || !params || !m_eaxInUse)
        return;
    DSBCAPS caps{sizeof(caps), 0, 0};
    // Only a 3-D buffer in hardware takes these properties, so software sounds return here without
    // an environment.
    const u32 need = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
    IKsPropertySet *props = nullptr;
    if (DsFailed(dsb->GetCaps(&caps)) || (caps.dwFlags & need) != need ||
        DsFailed(dsb->QueryPropertySet(&props)))
        return;
    const SndSoundEnvironment &p = *params;
    if (m_eaxInUse == 3) {
        // This layout carries the exclusion values but not p.roomRolloffFactor; the version 2
        // layout below does the reverse. The sizes are 72 and 52 bytes.
        EaxRecord<18> rec;
        rec.I(p.direct).I(p.directHF).I(p.room).I(p.roomHF).I(p.obstruction);
        rec.F(p.obstructionLFRatio).I(p.occlusion).F(p.occlusionLFRatio).F(1.5f).F(1.0f);
        rec.I(p.exclusion).F(p.exclusionLFRatio).I(0).F(0.0f).F(0.0f).F(0.0f).F(0.0f);
        rec.U(kEaxBufferFlags);
        // The result is not looked at: unlike a refused listener environment, a refused sound
        // leaves the reverb on for the others.
        props->Set(EAX3_BUFFER_SET, kAllParameters, nullptr, 0, rec.fields, rec.Bytes());
    } else {
        EaxRecord<13> rec;
        rec.I(p.direct).I(p.directHF).I(p.room).I(p.roomHF).F(p.roomRolloffFactor);
        rec.I(p.obstruction).F(p.obstructionLFRatio).I(p.occlusion).F(p.occlusionLFRatio);
        rec.F(0.5f).I(0).F(0.0f).U(kEaxBufferFlags);
        props->Set(EAX2_BUFFER_SET, kAllParameters, nullptr, 0, rec.fields, rec.Bytes());
    }
    // The property set is queried anew on each call, so its reference is dropped here on both
    // paths.
    props->Release();
}

// ---- driver report -------------------------------------------------------------------------------

BOOL CDsDevice::EnumDriver(const GUID *guid, const char *description, const char *module,
                           void *context) {
    ReportState *state = static_cast<ReportState *>(context);
    // The enumeration lists the primary driver with a null GUID; it is passed over and not
    // counted. Returning TRUE keeps the enumeration going.
    if (!guid || !description || !module)
        return TRUE;
    // Counts every real driver, while the text below is written only for the one whose GUID equals
    // the default playback device.
    ++state->count;
    GUID defaultId{};
    if (DsFailed(state->library->GetDeviceID(&DSDEVID_DefaultPlayback, &defaultId)) ||
        !(defaultId == *guid))
        return TRUE;
    DsVersionInfo version{};
    if (!DsGetModuleVersion(module, &version))
        return TRUE;
    char line[512];
    snprintf(line, sizeof(line),
             "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\n"
             "Version (LS) = 0x%08x\r\n",
             description, module, version.fileVersionMS, version.fileVersionLS);
    state->text += line;
    CDsDevice *device = state->device;
    // At most 47 characters are kept, plus the terminator.
    snprintf(device->m_deviceName, sizeof(device->m_deviceName), "%.47s", description);
    // The company name is used only from a US English, Unicode version resource; otherwise the
    // vendor stays unknown.
    if (version.language == 1033 && version.codePage == 1200) {
        snprintf(line, sizeof(line), "Company      = %s\r\n", version.companyName);
        state->text += line;
        snprintf(device->m_vendorName, sizeof(device->m_vendorName), "%.47s", version.companyName);
    }
    return TRUE;
}

void CDsDevice::WriteReport() {
    if (s_reportWritten)
        return;
    s_reportWritten = true;
    // Defaults first: the enumeration overwrites them only when it finds the default driver with a
    // readable version.
    snprintf(m_deviceName, sizeof(m_deviceName), "Unknown Device");
    snprintf(m_vendorName, sizeof(m_vendorName), "Unknown Vendor");
    ReportState state;
    state.device = this;
    state.library = m_library;
    // Both entry points are needed, since the callback calls GetDeviceID without testing it. The
    // enumeration finishes before it returns, so state can live on the stack.
    if (m_library->DirectSoundEnumerateA && m_library->GetDeviceID)
        m_library->DirectSoundEnumerateA(EnumDriver, &state);
    static const char *const kSupport[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char line[256];
    // The index check keeps a version above 5 inside the name table by showing it as None.
    snprintf(line, sizeof(line),
             "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
             (int)m_channels3d, (int)m_channels2d, kSupport[m_eaxProbed <= 5 ? m_eaxProbed : 0],
             state.count);
    state.text += line;
    ErrAddContext("DirectSound Device Info", state.text.c_str());
}
