/*
 * Draws the download window's controls, partly through the alert window's own paint calls and
 * partly by writing straight into its pixel buffer. Code elsewhere changes a control by id, which
 * replaces its text or its raw data bytes and marks the window dirty; the control reads those
 * bytes back when it is next painted. The controls that touch pixels first clip their rectangle to
 * the buffer and then ask the dialog for addresses, since the address call checks no bounds.
 * Compressed pictures are expanded once at construction but decoded block by block at each paint.
 */
#include "Client/Download/DnDlg.h"

#include <stdio.h>
#include <string.h>

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Log.h"

namespace {


// Fewer than four bytes read as 0, so a control whose data was set too short paints as if at its
// start value. The copy avoids any alignment demand on the vector's bytes.
u32 DataU32(const std::vector<u8> &data) {
    u32 v = 0;
    if (data.size() >= 4)
        memcpy(&v, data.data(), 4);
    return v;
}

std::vector<u8> U32Data(u32 v) {
    std::vector<u8> out(4);
    memcpy(out.data(), &v, 4);
    return out;
}

// Repeats the top bits in the freed low bits so that full scale stays full scale: 5-bit 31 gives
// 248 | 7 = 255, and 6-bit 63 gives 252 | 3 = 255. A plain shift would leave white slightly grey.
unsigned Widen(unsigned v, unsigned bits) {
    return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4);
}

void Unpack565(unsigned c, unsigned rgb[3]) {
    rgb[0] = Widen((c >> 11) & 31, 5);
    rgb[1] = Widen((c >> 5) & 63, 6);
    rgb[2] = Widen(c & 31, 5);
}

}  // namespace

// ---- pictures ------------------------------------------------------------------------------------

void DnDecodeBc1(const u8 block[8], DnTexel out[16]) {
    unsigned c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    unsigned colours[4][3];
    Unpack565(c0, colours[0]);
    Unpack565(c1, colours[1]);
    // The order of the two end colours selects the mode. Only when c0 is greater are there two
    // blends at thirds; otherwise, equal colours included, index 2 is the midpoint and index 3
    // means transparent.
    BOOL fourColours = c0 > c1;
    for (int c = 0; c < 3; ++c) {
        unsigned a = colours[0][c], b = colours[1][c];
        if (fourColours) {
            colours[2][c] = (2 * a + b + 1) / 3;
            colours[3][c] = (a + 2 * b + 1) / 3;
        } else {
            colours[2][c] = (a + b + 1) / 2;
            colours[3][c] = 0;
        }
    }
    // Two bits per texel, the first texel in the lowest bits, row by row. The cast keeps the top
    // byte from being shifted into the sign of an int.
    u32 indices = block[4] | (block[5] << 8) | (block[6] << 16) | ((u32)block[7] << 24);
    for (int i = 0; i < 16; ++i) {
        unsigned index = (indices >> (2 * i)) & 3;
        const unsigned *rgb = colours[index];
        out[i].rgb = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
        out[i].transparent = !fourColours && index == 3;
    }
}

OsRect DnCenterRect(const OsRect &rect, unsigned width, unsigned height, unsigned windowWidth,
                    unsigned windowHeight) {
    int w = (int)width, h = (int)height;
    OsRect out;
    out.left = rect.left + (rect.right - rect.left) / 2 - w / 2;
    out.top = rect.top + (rect.bottom - rect.top) / 2 - h / 2;
    out.right = out.left + w;
    out.bottom = out.top + h;
    // Pushes the span back from the far edge first, then from the near one, so the near edge wins.
    // With a limit of 480, 400..600 moves to 280..480; the oversized -60..540 becomes -120..480
    // and ends cut to 0..480.
    auto fit = [](int *lo, int *hi, int limit) {
        if (*hi > limit) {
            *lo -= *hi - limit;
            *hi = limit;
        }
        if (*lo < 0) {
            *hi -= *lo;
            if (*hi > limit)
                *hi = limit;
            *lo = 0;
        }
    };
    fit(&out.left, &out.right, (int)windowWidth);
    fit(&out.top, &out.bottom, (int)windowHeight);
    return out;
}

// ---- the dialog ----------------------------------------------------------------------------------

CDnDlg::CDnDlg(const char *caption, unsigned width, unsigned height, BOOL sysMenu)
    : CAlertWnd(caption, width, height, sysMenu) {}

void CDnDlg::OnDeviceChange(BOOL arrived) {
    if (arrived)
        OnDiscArrival();
}

// The first control with the id wins, so those built with id 0 cannot be told apart here. Callers
// use the result unchecked: the id must exist.
CAlertCtl *CDnDlg::ControlById(int id) const {
    for (CAlertCtl *ctl : m_controls)
        if (ctl->m_id == id)
            return ctl;
    FATAL("control");
    return nullptr;
}

// The bytes are taken as they are; their meaning belongs to the control, for instance a
// native-order u32 for the bars and the shine.
void CDnDlg::SetControlData(int id, const void *data, unsigned bytes) {
    CAlertCtl *ctl = ControlById(id);
    ctl->m_data.assign((const u8 *)data, (const u8 *)data + bytes);
    SetDirty();
}

void CDnDlg::SetControlText(int id, const char *text) {
    ControlById(id)->SetText(text);
    SetDirty();
}

// The dialog owns its controls, so any pointer kept to one of them dangles after this call.
void CDnDlg::ClearControls() {
    for (size_t i = m_controls.size(); i-- > 0;)
        delete m_controls[i];
    m_controls.clear();
    SetDirty();
}

// The member stride counts pixels, while the one handed out counts bytes, at three per pixel in
// the order blue, green, red. Coordinates must already lie inside the buffer.
u8 *CDnDlg::GetPixels(int x, int y, unsigned *stride) {
    if (!m_pixels)
        FATAL("m_bits");
    *stride = m_stride * 3;
    return m_pixels + ((size_t)y * m_stride + (size_t)x) * 3;
}

OsRect CDnDlg::ClipToBuffer(const OsRect &r) const {
    OsRect out = r;
    if (out.left < 0)
        out.left = 0;
    if (out.top < 0)
        out.top = 0;
    if (out.right > (int)m_stride)
        out.right = (int)m_stride;
    if (out.bottom > (int)GetHeight())
        out.bottom = (int)GetHeight();
    // A rectangle wholly outside would now be inverted; making it empty lets the paint loops
    // simply not run.
    if (out.right < out.left)
        out.right = out.left;
    if (out.bottom < out.top)
        out.bottom = out.top;
    return out;
}

// ---- controls ------------------------------------------------------------------------------------

CDnButton::CDnButton(int id, const OsRect &rect, u32 face, u32 text, u32 flags, const char *label)
    : CAlertButton(id, rect, face, text, flags, label) {
    m_flags = flags | ALERT_CTL_BUTTON | ALERT_CTL_TABSTOP;
}

CDnFrame::CDnFrame(const OsRect &rect, u32 colour) : CAlertCtl(0, 0, rect, colour, 0, 0, nullptr) {}

void CDnFrame::Paint(CAlertWnd *wnd) {
    wnd->PaintFrame(m_rect, 2, m_colourA);
}

CDnShine::CDnShine(int id, const OsRect &rect, u32 peak, u32 upperKey, u32 lowerKey)
    : CAlertCtl(0, id, rect, peak, upperKey, 0, nullptr), m_colourD(lowerKey) {
    m_data = U32Data(0);
}

// Lights a diagonal band, 127 steps wide, that moves right and down as the data value grows; 0
// turns it off. It adds to pixels already in the buffer, so whatever it lights must be painted
// earlier.
void CDnShine::Paint(CAlertWnd *wnd) {
    int s = (int)DataU32(m_data);
    if (s == 0)
        return;
    // The cast is unchecked: controls that do this may only be placed in a CDnDlg.
    auto *dlg = static_cast<CDnDlg *>(wnd);
    int table[64][3];
    for (int k = 0; k < 64; ++k)
        for (int c = 0; c < 3; ++c) {
            int a = (int)((m_colourA >> (8 * c)) & 0xFF), b = (int)((m_colourB >> (8 * c)) & 0xFF);
            // Brightening per channel, from nothing at k = 0 to the full distance from upper key
            // to peak at k = 63. A pixel equal to the upper key thus reaches the peak colour
            // exactly at the band's middle.
            table[k][c] = k * (a - b) / 63;
        }
    u8 lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = (u8)(m_colourD >> (8 * c));
        hi[c] = (u8)(m_colourB >> (8 * c));
    }
    OsRect r = dlg->ClipToBuffer(m_rect);
    for (int py = r.top; py < r.bottom; ++py) {
        unsigned stride;
        u8 *p = dlg->GetPixels(r.left, py, &stride);
        for (int px = r.left; px < r.right; ++px, p += 3) {
            // Measured from the unclipped corner, so clipping does not shift the band.
            int d = (px - m_rect.left) + (py - m_rect.top);
            if (d <= s - 128 || d >= s)
                continue;
            // Only colours between the two keys, channel by channel, take the light; the rest of
            // the picture stays as it is.
            if (p[0] < lo[0] || p[0] > hi[0] || p[1] < lo[1] || p[1] > hi[1] || p[2] < lo[2] || p[2] > hi[2])
                continue;
            // Distance from the middle of the band. With s = 200 the middle is d = 136 and gets
            // table[63]; d = 73 and d = 199 are 63 away and get table[0], which adds nothing.
            int off = d + 64 - s;
            off = off < 0 ? -off : off;
            const int *step = table[63 - (off < 63 ? off : 63)];
            for (int c = 0; c < 3; ++c) {
                int v = p[c] + step[c];
                p[c] = (u8)(v > 255 ? 255 : v < 0 ? 0 : v);
            }
        }
    }
}

CDnPicture::CDnPicture(const OsRect &rect, const DnPictureData &picture)
    : CAlertCtl(0, 0, rect, 0, 0, 0, nullptr), m_picWidth(picture.width), m_picHeight(picture.height) {
    // Eight bytes for each 4x4 block, partial blocks counted whole: 10x6 needs 3 * 2 blocks, 48
    // bytes. On a wrong size or failed expansion the data is emptied, and painting then draws
    // nothing.
    unsigned blocks = ((picture.width + 3) / 4) * ((picture.height + 3) / 4);
    m_data.assign(picture.expandedBytes, 0);
    if (picture.expandedBytes != blocks * 8 ||
        !CmpDecompress(m_data.data(), picture.expandedBytes, picture.compressed, picture.compressedBytes, nullptr, 0)) {
        LogMsg(LOG_TYPE_ERROR, "Download window: a picture of %ux%u does not expand", picture.width, picture.height);
        m_data.clear();
    }
}

template <typename Fn> void CDnPicture::ForTexels(CDnDlg *dlg, Fn draw) {
    unsigned across = (m_picWidth + 3) / 4, down = (m_picHeight + 3) / 4;
    // The zero tests guard the modulo below; the size test alone would let an empty picture
    // through.
    if (m_data.size() < (size_t)across * down * 8 || across == 0 || down == 0)
        return;
    OsRect clip = dlg->ClipToBuffer(m_rect);
    // Starts at the unclipped corner to keep the block grid in place, and clips each texel
    // instead. The picture repeats in whole blocks, so one 10 wide recurs every 12 pixels.
    for (int by = m_rect.top; by < clip.bottom; by += 4) {
        for (int bx = m_rect.left; bx < clip.right; bx += 4) {
            unsigned col = (unsigned)((bx - m_rect.left) / 4) % across;
            unsigned row = (unsigned)((by - m_rect.top) / 4) % down;
            DnTexel texels[16];
            DnDecodeBc1(&m_data[((size_t)row * across + col) * 8], texels);
            for (int i = 0; i < 16; ++i) {
                int x = bx + (i & 3), y = by + (i >> 2);
                if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom || texels[i].transparent)
                    continue;
                unsigned stride;
                draw(dlg->GetPixels(x, y, &stride), texels[i].rgb);
            }
        }
    }
}

void CDnPicture::Paint(CAlertWnd *wnd) {
    ForTexels(static_cast<CDnDlg *>(wnd), [](u8 *p, u32 rgb) {
        p[0] = (u8)rgb;
        p[1] = (u8)(rgb >> 8);
        p[2] = (u8)(rgb >> 16);
    });
}

void CDnShadePicture::Paint(CAlertWnd *wnd) {
    ForTexels(static_cast<CDnDlg *>(wnd), [](u8 *p, u32 rgb) {
        // Multiplies the picture into what is already there, rounded: white leaves a pixel
        // unchanged, black makes it black, and 128 over 200 gives 100.
        for (int c = 0; c < 3; ++c)
            p[c] = (u8)((((rgb >> (8 * c)) & 0xFF) * p[c] + 128) / 255);
    });
}

CDnPattern::CDnPattern(const OsRect &rect, const u8 *colours, unsigned count)
    : CAlertCtl(0, 0, rect, 0, 0, 0, nullptr) {
    if (count < 1)
        FATAL("patternCount");
    m_data.assign(colours, colours + 4 * count);
}

// The colour depends on the column alone, giving vertical stripes that repeat every count pixels.
// Each entry takes four bytes, of which the first three are copied in buffer order.
void CDnPattern::Paint(CAlertWnd *wnd) {
    auto *dlg = static_cast<CDnDlg *>(wnd);
    unsigned count = (unsigned)m_data.size() / 4;
    if (count == 0)
        return;
    OsRect r = dlg->ClipToBuffer(m_rect);
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned stride;
        u8 *p = dlg->GetPixels(r.left, y, &stride);
        for (int x = r.left; x < r.right; ++x, p += 3)
            memcpy(p, &m_data[((unsigned)(x - m_rect.left) % count) * 4], 3);
    }
}

CDnBar::CDnBar(int id, const OsRect &rect, u32 colour) : CAlertCtl(0, id, rect, colour, 0, 0, nullptr) {
    m_data = U32Data(0);
}

void CDnBar::Paint(CAlertWnd *wnd) {
    u32 value = DataU32(m_data);
    // 4096 is a full bar, so 1024 on a width of 300 fills 75 pixels. Limiting the value first also
    // keeps the product small.
    if (value > 4096)
        value = 4096;
    int width = (int)((u32)m_width * value / 4096);
    wnd->PaintFill({m_rect.left, m_rect.top, m_rect.left + width, m_rect.bottom}, m_colourA);
}

CDnPercentBar::CDnPercentBar(int id, const OsRect &rect, u32 colour, u32 textColour)
    : CAlertCtl(0, id, rect, colour, textColour, (u32)ALERT_TEXT_BOLD | OS_TEXT_CENTER | OS_TEXT_VCENTER, nullptr) {
    m_data = U32Data(0);
}

void CDnPercentBar::Paint(CAlertWnd *wnd) {
    u32 percent = DataU32(m_data);
    if (percent > 100)
        percent = 100;
    wnd->PaintFrame(m_rect, 2, m_colourA);
    // The fill lies inside the 2-pixel frame, and the 50 rounds to the nearest pixel: 50 percent
    // of an inner width of 101 gives 51.
    int right = m_rect.left + 2 + (int)((percent * (u32)(m_width - 4) + 50) / 100);
    if (right > m_rect.right - 2)
        right = m_rect.right - 2;
    wnd->PaintFill({m_rect.left + 2, m_rect.top + 2, right, m_rect.bottom - 2}, m_colourA);
    char text[16];
    snprintf(text, sizeof(text), "%u%%", percent);
    wnd->PaintText(m_rect, m_colourB, m_textFlags, text, nullptr);
}

CDnLabel::CDnLabel(int id, const OsRect &rect, u32 colour, u32 textFlags, const char *text)
    : CAlertText(rect, colour, textFlags, text) {
    // The base text control takes no id; without this one, the label could not be found for a text
    // change.
    m_id = id;
}

CDnMenuItem::CDnMenuItem(int id, const OsRect &rect, u32 colour, u32 focused, u32 flags, u32 textFlags,
                         const char *text)
    : CAlertCtl(flags | ALERT_CTL_BUTTON | ALERT_CTL_HOVER | ALERT_CTL_TABSTOP, id, rect, colour, focused,
                textFlags, text) {}

// Focus and hot state show independently, by colour and by underline, so an item can carry both at
// once.
void CDnMenuItem::Paint(CAlertWnd *wnd) {
    u32 colour = (m_flags & ALERT_CTL_FOCUS) ? m_colourB : m_colourA;
    u32 flags = (m_flags & ALERT_CTL_HOT) ? m_textFlags | ALERT_TEXT_UNDERLINE : m_textFlags;
    wnd->PaintText(m_rect, colour, flags, Text(), nullptr);
}
