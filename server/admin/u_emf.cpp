// The enhanced-metafile writer over libEMF. libEMF brings Win32 types and
// macros of its own, so this unit includes no Qt header.
#define NOMINMAX
#include "server/admin/u_metafile.h"

#include <libEMF/emf.h>
#include <stdexcept>

// libEMF's text calls take WCHAR, so Text can copy the UTF-16 units of a std::u16string one for
// one.
static_assert(sizeof(WCHAR) == 2, "libEMF's WCHAR is UTF-16");

namespace {

// Splits a 0xRRGGBB value into its three bytes for GDI's RGB macro; for example 0xFF8000 gives red
// 255, green 128 and blue 0.
COLORREF Ref(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A metafile sink that draws through a libEMF device context. It owns that context and the pen,
// brush and font it has created and selected.
class temfsink : public tmetafilesink {
public:
    // Any size in chart pixels works; the frame is width*2540/96 hundredths of a millimetre, so
    // 960 pixels give 25400, which is 254 mm. Throws when the metafile cannot be made.
    temfsink(const std::string& fileName, int width, int height) {
        // The frame in hundredths of a millimetre at 96 pixels per inch.
        const RECT frame = {0, 0, width * 2540 / 96, height * 2540 / 96};
        m_dc = CreateEnhMetaFileA(0, fileName.c_str(), &frame, "Lumora\0Chart\0");
        if (!m_dc)
            throw std::runtime_error("The metafile could not be made");
        // Chart pixels map onto the whole frame of the reference device.
        SetMapMode(m_dc, MM_ANISOTROPIC);
        // HORZRES/HORZSIZE is the reference device's pixels per millimetre, and frame.right/100 is
        // the frame width in millimetres. Their product makes the viewport exactly cover the
        // frame.
        SetWindowExtEx(m_dc, width, height, nullptr);
        SetViewportExtEx(
            m_dc, GetDeviceCaps(m_dc, HORZRES) * frame.right / (GetDeviceCaps(m_dc, HORZSIZE) * 100),
            GetDeviceCaps(m_dc, VERTRES) * frame.bottom / (GetDeviceCaps(m_dc, VERTSIZE) * 100), nullptr);
        // Text is drawn without filling a background box behind it.
        SetBkMode(m_dc, TRANSPARENT);
        // The y given to Text is the text's baseline, not its top.
        SetTextAlign(m_dc, TA_BASELINE | TA_LEFT);
    }
    // Only reached with an open context when End did not run, so a half-written metafile is closed
    // and its handle dropped.
    ~temfsink() override {
        if (m_dc)
            DeleteEnhMetaFile(CloseEnhMetaFile(m_dc));
    }

    // A hidden pen selects the stock null pen; the previously created pen is deleted either way.
    void Pen(bool visible, int width, uint32_t rgb) override {
        Replace(m_pen, visible ? HGDIOBJ(CreatePen(PS_SOLID, width, Ref(rgb))) : HGDIOBJ(0),
                GetStockObject(NULL_PEN));
    }
    void Brush(bool visible, uint32_t rgb) override {
        Replace(m_brush, visible ? HGDIOBJ(CreateSolidBrush(Ref(rgb))) : HGDIOBJ(0),
                GetStockObject(NULL_BRUSH));
    }
    // A negative lfHeight asks for the character height rather than the cell height. At most 31
    // units of the face are copied, so the zeroed 32nd entry ends the name.
    void Font(const std::u16string& face, int pixelHeight, bool bold, int escapement) override {
        LOGFONTW font{};
        font.lfHeight = -pixelHeight;
        font.lfEscapement = escapement;
        font.lfOrientation = escapement;
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        for (size_t i = 0; i < face.size() && i < 31; ++i)
            font.lfFaceName[i] = WCHAR(face[i]);
        Replace(m_font, CreateFontIndirectW(&font), 0);
    }
    void TextColor(uint32_t rgb) override { SetTextColor(m_dc, Ref(rgb)); }
    void Rectangle(int left, int top, int right, int bottom) override {
        ::Rectangle(m_dc, left, top, right, bottom);
    }
    void Polyline(const std::vector<tmfpoint>& points) override {
        const std::vector<POINT> p = Points(points);
        ::Polyline(m_dc, p.data(), int(p.size()));
    }
    void Polygon(const std::vector<tmfpoint>& points) override {
        const std::vector<POINT> p = Points(points);
        ::Polygon(m_dc, p.data(), int(p.size()));
    }
    void Text(int x, int y, const std::u16string& text) override {
        std::vector<WCHAR> wide(text.begin(), text.end());
        TextOutW(m_dc, x, y, wide.data(), int(wide.size()));
    }
    // m_dc is cleared before the check, so the destructor does not close the metafile a second
    // time even when this throws.
    void End() override {
        HENHMETAFILE metafile = CloseEnhMetaFile(m_dc);
        m_dc = 0;
        if (!metafile)
            throw std::runtime_error("The metafile could not be written");
        DeleteEnhMetaFile(metafile);
    }

private:
    static std::vector<POINT> Points(const std::vector<tmfpoint>& points) {
        std::vector<POINT> out;
        out.reserve(points.size());
        for (const tmfpoint& p : points)
            out.push_back({p.x, p.y});
        return out;
    }
    // Selects a new object (or a stock one) and deletes the one it replaces.
    void Replace(HGDIOBJ& current, HGDIOBJ created, HGDIOBJ stock) {
        // The new object is selected first, so the old one is no longer selected when it is
        // deleted.
        SelectObject(m_dc, created ? created : stock);
        if (current)
            DeleteObject(current);
        // Stock objects are never stored, so they are never deleted.
        current = created;
    }

    HDC m_dc = 0;
    HGDIOBJ m_pen = 0;
    HGDIOBJ m_brush = 0;
    HGDIOBJ m_font = 0;
};

} // namespace

// Any failure to create the metafile reaches the caller as the constructor's std::runtime_error.
std::unique_ptr<tmetafilesink> CreateEmfSink(const std::string& fileName, int width, int height) {
    return std::make_unique<temfsink>(fileName, width, height);
}
