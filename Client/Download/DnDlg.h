// The download dialog: the alert window toolkit with what the download windows need on top of it:
// a disc-arrival operation, controls set by id, and controls that draw embedded pictures,
// patterns, a highlight sweep and progress bars into the back buffer.
#pragma once

#include "Client/Alert/Alert.h"

// A picture: BC1 blocks (8 bytes a 4 x 4 block, rows of blocks top-down) in the program's
// compression stream.
struct DnPictureData {
    unsigned width, height;
    unsigned compressedBytes;
    const u8 *compressed;
    unsigned expandedBytes;
};

// One decoded texel of a BC1 block: colour 0x00RRGGBB, or transparent.
struct DnTexel {
    u32 rgb;
    BOOL transparent;
};
// Decodes one 8-byte BC1 block into 16 texels in row order.
void DnDecodeBc1(const u8 block[8], DnTexel out[16]);

// The picture's size centred in rect, kept inside a window of the given size.
OsRect DnCenterRect(const OsRect &rect, unsigned width, unsigned height, unsigned windowWidth,
                    unsigned windowHeight);

class CDnDlg : public CAlertWnd {
public:
    CDnDlg(const char *caption, unsigned width, unsigned height, BOOL sysMenu);
    // A disc (or any device) arrived; the platform layer has no such event yet.
    virtual void OnDiscArrival() {}
    void OnDeviceChange(BOOL arrived);

    // Replace a control's data (a progress value) or text; the id must exist ("control").
    void SetControlData(int id, const void *data, unsigned bytes);
    void SetControlText(int id, const char *text);
    // Destroys every control, last first; the window stays.
    void ClearControls();
    // Only while painting: the back buffer at x, y and its row stride in bytes.
    u8 *GetPixels(int x, int y, unsigned *stride);
    // The part of rect inside the back buffer.
    OsRect ClipToBuffer(const OsRect &rect) const;

private:
    CAlertCtl *ControlById(int id) const;
};

class CDnButton : public CAlertButton {
public:
    CDnButton(int id, const OsRect &rect, u32 face, u32 text, u32 flags, const char *label);
};

class CDnFill : public CAlertFill {
public:
    CDnFill(const OsRect &rect, u32 colour) : CAlertFill(rect, colour) {}
};

class CDnFrame : public CAlertCtl {
public:
    CDnFrame(const OsRect &rect, u32 colour);
    void Paint(CAlertWnd *wnd) override;
};

// A diagonal highlight band moved by its sweep position (data: u32), brightening the pixels
// whose channels lie between the lower and the upper key up to the peak colour.
class CDnShine : public CAlertCtl {
public:
    CDnShine(int id, const OsRect &rect, u32 peak, u32 upperKey, u32 lowerKey);
    void Paint(CAlertWnd *wnd) override;
    u32 m_colourD;
};

class CDnPicture : public CAlertCtl {
public:
    CDnPicture(const OsRect &rect, const DnPictureData &picture);
    void Paint(CAlertWnd *wnd) override;

protected:
    // Calls draw(x, y, texel) for every visible texel, blocks repeating over the control.
    template <typename Fn> void ForTexels(CDnDlg *dlg, Fn draw);
    unsigned m_picWidth, m_picHeight;
};

class CDnShadePicture : public CDnPicture {
public:
    CDnShadePicture(const OsRect &rect, const DnPictureData &picture) : CDnPicture(rect, picture) {}
    void Paint(CAlertWnd *wnd) override;
};

// Rows repeat the colours (4 bytes each: blue, green, red, ignored) one per pixel.
class CDnPattern : public CAlertCtl {
public:
    CDnPattern(const OsRect &rect, const u8 *colours, unsigned count);
    void Paint(CAlertWnd *wnd) override;
};

class CDnBar : public CAlertCtl {
public:
    CDnBar(int id, const OsRect &rect, u32 colour);
    void Paint(CAlertWnd *wnd) override;
};

class CDnPercentBar : public CAlertCtl {
public:
    CDnPercentBar(int id, const OsRect &rect, u32 colour, u32 textColour);
    void Paint(CAlertWnd *wnd) override;
};

class CDnLabel : public CAlertText {
public:
    CDnLabel(int id, const OsRect &rect, u32 colour, u32 textFlags, const char *text);
};

class CDnMenuItem : public CAlertCtl {
public:
    CDnMenuItem(int id, const OsRect &rect, u32 colour, u32 focused, u32 flags, u32 textFlags,
                const char *text);
    void Paint(CAlertWnd *wnd) override;
};

// The embedded pictures.
enum EDnPicture : unsigned {
    DN_PICTURE_LOGO,
    DN_PICTURE_LOGO_FULL,
    DN_PICTURE_BANNER,
    DN_PICTURE_ICON,
    DN_PICTURE_EMBLEM,
    DN_PICTURES,
};
const DnPictureData &DnGetPicture(EDnPicture picture);
