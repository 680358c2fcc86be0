/*
 * Turns a Qt graphics scene into a Windows metafile picture. SaveViewMetafile paints the view's
 * scene with a QPainter onto tmetafiledevice. Its tmetafileengine maps each shape and text item
 * through the current transform into device pixels and passes it on as calls to a tmetafilesink.
 * twmfsink collects 16-bit metafile records in memory and writes the whole file only when End is
 * called; the enhanced writer comes from CreateEmfSink. The engine remembers the last pen and
 * brush it sent so that unchanged ones are not repeated, while the WMF writer tracks which slots
 * of the object table are in use.
 */
#include "server/admin/u_metafile.h"

#include "common/qkutils.h"
#include "server/admin/u_export.h"

#include <QFile>
#include <QGraphicsView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTemporaryFile>
#include <QTextItem>
#include <QtMath>
#include <cmath>
#include <stdexcept>

namespace {

// --- the WMF writer ---

class twmfsink : public tmetafilesink {
public:
    // Every picture starts with these four records. The window extent equals the picture's pixel
    // size, so the coordinates the engine sends need no scaling; sizes beyond the signed 16-bit
    // range are clamped by Word.
    twmfsink(const std::string& fileName, int width, int height)
        : m_fileName(QString::fromStdString(fileName))
        , m_width(width)
        , m_height(height) {
        Record(0x020B, {0, 0});                      // SETWINDOWORG y, x
        Record(0x020C, {Word(height), Word(width)}); // SETWINDOWEXT h, w
        Record(0x0102, {1});                         // SETBKMODE transparent
        Record(0x012E, {24});                        // SETTEXTALIGN baseline, left
    }

    void Pen(bool visible, int width, uint32_t rgb) override {
        // The style word is 0 for a visible pen and 5 otherwise, followed by the width and a zero
        // word. The colour follows as a COLORREF split into a low word and a high word.
        const std::vector<uint16_t> params = {Word(visible ? 0 : 5), Word(width), 0, Low(rgb), High(rgb)};
        Replace(m_pen, 0x02FA, params);
    }
    void Brush(bool visible, uint32_t rgb) override {
        // The style word is 0 for a visible brush and 1 otherwise; after it come the colour's two
        // words and a trailing zero word.
        Replace(m_brush, 0x02FC, {Word(visible ? 0 : 1), Low(rgb), High(rgb), 0});
    }
    void Font(const std::u16string& face, int pixelHeight, bool bold, int escapement) override {
        // The record body is built byte by byte in little-endian order and only then packed into
        // 16-bit parameters, because the name and the flag bytes do not fall on word boundaries.
        QByteArray bytes;
        auto add16 = [&](int v) {
            bytes += char(v & 0xFF);
            bytes += char((v >> 8) & 0xFF);
        };
        // The height is stored negated and the width as 0. The text angle is written twice, then
        // the weight: 700 for bold, else 400.
        add16(-pixelHeight);
        add16(0);
        add16(escapement);
        add16(escapement);
        add16(bold ? 700 : 400);
        bytes += char(0); // italic
        bytes += char(0); // underline
        bytes += char(0); // strike-out
        // The character-set byte follows the code page AnsiCodePage reports: 238 under 1250, else
        // 0.
        bytes += char(AnsiCodePage() == 1250 ? 238 : 0);
        bytes += char(0); // precision, clipping, quality, pitch and family
        bytes += char(0);
        bytes += char(0);
        bytes += char(0);
        // The face is converted to the 8-bit code page, cut to 31 bytes and null-terminated, then
        // padded to an even length. The 18 bytes before it are even too, so the packing loop below
        // never reads past the end. For example, a 5-byte face becomes 6 bytes with its null,
        // already even.
        QByteArray name = AnsiBytes(QString::fromStdU16String(face)).left(31);
        name += char(0);
        if (name.size() % 2)
            name += char(0);
        bytes += name;
        std::vector<uint16_t> params;
        for (qsizetype i = 0; i < bytes.size(); i += 2)
            params.push_back(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        Replace(m_font, 0x02FB, params);
    }
    void TextColor(uint32_t rgb) override { Record(0x0209, {Low(rgb), High(rgb)}); }
    void Rectangle(int left, int top, int right, int bottom) override {
        Record(0x041B, {Word(bottom), Word(right), Word(top), Word(left)});
    }
    void Polyline(const std::vector<tmfpoint>& points) override { Poly(0x0325, points); }
    void Polygon(const std::vector<tmfpoint>& points) override { Poly(0x0324, points); }
    void Text(int x, int y, const std::u16string& text) override {
        QByteArray bytes = AnsiBytes(QString::fromStdU16String(text));
        // The byte count goes first and is taken before any pad byte, so a reader gets the true
        // length. For example, a 5-byte text gives a count of 5, three words of text with one zero
        // pad byte, then y and then x.
        std::vector<uint16_t> params = {Word(int(bytes.size()))};
        if (bytes.size() % 2)
            bytes += char(0);
        for (qsizetype i = 0; i < bytes.size(); i += 2)
            params.push_back(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        params.push_back(Word(y));
        params.push_back(Word(x));
        Record(0x0521, params);
    }
    void End() override {
        // The closing record (function 0) is written before the header is built, so that the total
        // size and the largest record both count it.
        Record(0x0000, {});
        QByteArray file;
        auto put16 = [&](uint16_t v) {
            file += char(v & 0xFF);
            file += char(v >> 8);
        };
        auto put32 = [&](uint32_t v) {
            put16(uint16_t(v & 0xFFFF));
            put16(uint16_t(v >> 16));
        };
        // The placeable header: key, handle, bounds, units per inch, reserved,
        // and the XOR of its first ten words.
        const std::vector<uint16_t> placeable = {0xCDD7,        0x9AC6,         0,  0, 0,
                                                 Word(m_width), Word(m_height), 96, 0, 0};
        // The checksum is the XOR of all ten words put before it, written as the eleventh word.
        uint16_t checksum = 0;
        for (uint16_t w : placeable) {
            put16(w);
            checksum ^= w;
        }
        put16(checksum);
        // The size is counted in 16-bit words: the 9 header words plus the records, which always
        // hold a whole number of words because Record writes only words.
        const uint32_t words = 9 + uint32_t(m_records.size() / 2);
        put16(1);      // in a file
        put16(9);      // header words
        put16(0x0300); // version
        put32(words);
        // The object count is the size of the slot table, which is the most objects that were ever
        // alive at the same time, not the number created.
        put16(uint16_t(m_slots.size()));
        // The largest record in words, which Record keeps up to date as it writes.
        put32(m_maxRecord);
        put16(0);
        file += m_records;
        SaveTextToFile(m_fileName, file, false);
    }

private:
    // Clamps to the signed 16-bit range and keeps the bits. For example, 40000 becomes 32767 and
    // -1 becomes 0xFFFF.
    static uint16_t Word(int v) { return uint16_t(int16_t(std::clamp(v, -32768, 32767))); }
    // COLORREF is 0x00BBGGRR.
    static uint32_t ColorRef(uint32_t rgb) {
        // Swaps the red and blue bytes; for example, 0x112233 becomes 0x332211.
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }
    static uint16_t Low(uint32_t rgb) { return uint16_t(ColorRef(rgb) & 0xFFFF); }
    static uint16_t High(uint32_t rgb) { return uint16_t(ColorRef(rgb) >> 16); }

    void Record(uint16_t function, const std::vector<uint16_t>& params) {
        // A record's size in words is two size words plus the function word plus its parameters.
        // For example, a rectangle with 4 parameters is 7 words long.
        const uint32_t size = 3 + uint32_t(params.size());
        m_maxRecord = std::max(m_maxRecord, size);
        auto put16 = [&](uint16_t v) {
            m_records += char(v & 0xFF);
            m_records += char(v >> 8);
        };
        put16(uint16_t(size & 0xFFFF));
        put16(uint16_t(size >> 16));
        put16(function);
        for (uint16_t p : params)
            put16(p);
    }
    void Poly(uint16_t function, const std::vector<tmfpoint>& points) {
        // The point count comes first, then x and y for each point, each clamped by Word.
        std::vector<uint16_t> params = {Word(int(points.size()))};
        for (const tmfpoint& p : points) {
            params.push_back(Word(p.x));
            params.push_back(Word(p.y));
        }
        Record(function, params);
    }
    // A new object takes the lowest free slot of the object table; it is
    // selected, and the object it replaces is deleted.
    void Replace(int& current, uint16_t function, const std::vector<uint16_t>& params) {
        Record(function, params);
        // Takes the first unused slot. For example, with slots {used, free, used} the new object
        // gets slot 1; when no slot is free, the table grows by one.
        int slot = 0;
        while (slot < int(m_slots.size()) && m_slots[size_t(slot)])
            ++slot;
        if (slot == int(m_slots.size()))
            m_slots.push_back(true);
        else
            m_slots[size_t(slot)] = true;
        // The new object is selected before the old one is deleted, so the object being deleted is
        // never the selected one.
        Record(0x012D, {uint16_t(slot)});
        if (current >= 0) {
            Record(0x01F0, {uint16_t(current)});
            // The freed slot can be taken by the next object of any kind.
            m_slots[size_t(current)] = false;
        }
        current = slot;
    }

    QString m_fileName;
    int m_width;
    int m_height;
    QByteArray m_records;
    // Starts at 3, the size of a record without parameters.
    uint32_t m_maxRecord = 3;
    std::vector<bool> m_slots;
    // -1 means that no object of this kind has been made yet, so Replace has nothing to delete.
    int m_pen = -1;
    int m_brush = -1;
    int m_font = -1;
};

// --- the paint engine ---

uint32_t Rgb(const QColor& color) {
    // Drops the alpha channel and keeps 0xRRGGBB, as the sink interface expects.
    return uint32_t(color.rgb() & 0xFFFFFF);
}

// Keeps the painter's pen, brush, font and transform as they change and turns each drawing call
// into sink commands. Pixmaps and images are not drawn.
class tmetafileengine : public QPaintEngine {
public:
    explicit tmetafileengine(tmetafilesink& sink)
        : QPaintEngine(AllFeatures)
        , m_sink(sink) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    // Only the parts marked dirty are copied. Later draw calls read the copies, so the state must
    // arrive here before the drawing it applies to.
    void updateState(const QPaintEngineState& state) override {
        const auto flags = state.state();
        if (flags & DirtyPen)
            m_pen = state.pen();
        if (flags & DirtyBrush)
            m_brush = state.brush();
        if (flags & DirtyTransform)
            m_transform = state.transform();
        if (flags & DirtyFont)
            m_font = state.font();
    }

    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            // Under no transform, a translation or a plain scale, a rectangle stays a rectangle. A
            // rotated or sheared one is sent as a four-point polygon.
            if (m_transform.type() <= QTransform::TxScale) {
                const QRect r = m_transform.mapRect(rects[i]).toRect();
                Select(true);
                // A null pen leaves the right and bottom edge out: one more pixel.
                const int grow = m_pen.style() == Qt::NoPen ? 1 : 0;
                // QRect's right() is left + width - 1, so adding 1 gives the outer edge. For
                // example, a 10-pixel rectangle at 0 gives right = 10, or 11 when there is no pen.
                m_sink.Rectangle(r.left(), r.top(), r.right() + 1 + grow, r.bottom() + 1 + grow);
            } else {
                drawPolygon(QPolygonF(rects[i]).constData(), 4, OddEvenMode);
            }
        }
    }

    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QPointF points[2] = {lines[i].p1(), lines[i].p2()};
            // Each line is sent as a two-point polyline.
            drawPolygon(points, 2, PolylineMode);
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        std::vector<tmfpoint> mapped;
        mapped.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const QPoint p = m_transform.map(points[i]).toPoint();
            mapped.push_back({p.x(), p.y()});
        }
        const bool line = mode == PolylineMode;
        // A polyline never gets a brush. Polygons get the current brush, which Select may send as
        // invisible.
        Select(!line);
        if (line)
            m_sink.Polyline(mapped);
        else
            m_sink.Polygon(mapped);
    }

    void drawPath(const QPainterPath& path) override {
        // A subpath is sent as a polygon when a brush is set or when it is closed. An open subpath
        // drawn without a brush becomes a polyline.
        const bool filled = m_brush.style() != Qt::NoBrush;
        for (const QPolygonF& polygon : path.toSubpathPolygons()) {
            const bool closed = polygon.isClosed();
            drawPolygon(polygon.constData(), int(polygon.size()),
                        filled || closed ? OddEvenMode : PolylineMode);
        }
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QFont font = item.font();
        // The square root of the determinant's magnitude is the average scale factor. For example,
        // a uniform scale by 2 has determinant 4 and gives 2.
        const qreal scale = std::sqrt(std::abs(m_transform.determinant()));
        // Point sizes are converted at 96 pixels per inch, so 9 pt becomes 12 px.
        const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
        // The angle of the transformed x axis, in tenths of a degree, is negated so that it turns
        // counter-clockwise as the sink expects. For example, m11 = 0 and m12 = 1 give 90° and so
        // -900.
        const int escapement =
            qRound(-qRadiansToDegrees(std::atan2(m_transform.m12(), m_transform.m11())) * 10.0);
        m_sink.Font(font.family().toStdU16String(), qRound(pixels * scale), font.bold(), escapement);
        m_sink.TextColor(Rgb(m_pen.color()));
        const QPoint at = m_transform.map(p).toPoint();
        m_sink.Text(at.x(), at.y(), item.text().toStdU16String());
    }

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

private:
    // Sends the pen, and the brush of a filled shape, when they changed.
    void Select(bool filled) {
        const bool penVisible = m_pen.style() != Qt::NoPen;
        // The pen width follows the transform's scale but is never less than 1 pixel, so a
        // cosmetic pen of width 0 is still drawn.
        const int width =
            std::max(1, qRound(m_pen.widthF() * std::sqrt(std::abs(m_transform.determinant()))));
        const uint32_t penColor = Rgb(m_pen.color());
        if (!m_penSent || penVisible != m_sentPenVisible || width != m_sentPenWidth ||
            penColor != m_sentPenColor) {
            m_sink.Pen(penVisible, width, penColor);
            m_penSent = true;
            m_sentPenVisible = penVisible;
            m_sentPenWidth = width;
            m_sentPenColor = penColor;
        }
        bool brushVisible = filled && m_brush.style() != Qt::NoBrush;
        QColor color = m_brush.color();
        // A gradient brush is drawn in the colour of its first stop.
        if (brushVisible && m_brush.gradient() && !m_brush.gradient()->stops().isEmpty())
            color = m_brush.gradient()->stops().first().second;
        const uint32_t brushColor = Rgb(color);
        // The colour is compared only while the brush is visible, so a hidden brush is not sent
        // again just because its colour changed.
        if (!m_brushSent || brushVisible != m_sentBrushVisible ||
            (brushVisible && brushColor != m_sentBrushColor)) {
            m_sink.Brush(brushVisible, brushColor);
            m_brushSent = true;
            m_sentBrushVisible = brushVisible;
            m_sentBrushColor = brushColor;
        }
    }

    tmetafilesink& m_sink;
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    QTransform m_transform;
    bool m_penSent = false;
    bool m_sentPenVisible = false;
    int m_sentPenWidth = 0;
    uint32_t m_sentPenColor = 0;
    bool m_brushSent = false;
    bool m_sentBrushVisible = false;
    uint32_t m_sentBrushColor = 0;
};

class tmetafiledevice : public QPaintDevice {
public:
    tmetafiledevice(tmetafilesink& sink, int width, int height)
        : m_engine(sink)
        , m_width(width)
        , m_height(height) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // Reports 96 dots per inch. Millimetres are pixels × 25.4 / 96, computed in integers: 960
    // pixels give 254 mm.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmWidthMM:
            return m_width * 254 / 960;
        case PdmHeightMM:
            return m_height * 254 / 960;
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Mutable because paintEngine() is const but has to hand out a non-const engine.
    mutable tmetafileengine m_engine;
    int m_width;
    int m_height;
};

} // namespace

std::unique_ptr<tmetafilesink> CreateWmfSink(const std::string& fileName, int width, int height) {
    return std::make_unique<twmfsink>(fileName, width, height);
}

void SaveViewMetafile(QWidget* widget, const QString& fileName, bool enhanced) {
    auto* view = qobject_cast<QGraphicsView*>(widget);
    // Only a QGraphicsView with a scene can be drawn; any other widget raises.
    if (!view || !view->scene())
        throw std::runtime_error("Nothing to draw");
    const int width = view->width();
    const int height = view->height();
    // The enhanced metafile's writer writes a file by name: it is drawn into
    // a file aside, which then replaces the file whole.
    QTemporaryFile drawn;
    if (enhanced && !drawn.open())
        throw std::runtime_error("The metafile could not be made");
    // The enhanced writer draws into the temporary file, while the WMF writer gets the target
    // name, because it writes the file itself only in End.
    std::unique_ptr<tmetafilesink> sink = enhanced
                                              ? CreateEmfSink(drawn.fileName().toStdString(), width, height)
                                              : CreateWmfSink(fileName.toStdString(), width, height);
    // The white background first.
    sink->Pen(false, 1, 0xFFFFFF);
    sink->Brush(true, 0xFFFFFF);
    // One pixel more on the right and bottom, as drawRects adds for a rectangle without a pen, so
    // the white covers the full width × height.
    sink->Rectangle(0, 0, width + 1, height + 1);
    {
        // The device and painter live in their own scope, so painting has ended before End
        // finishes the file.
        tmetafiledevice device(*sink, width, height);
        QPainter painter(&device);
        // The visible part of the scene is mapped onto the whole picture, so the metafile shows
        // what the view shows at the view's size.
        view->scene()->render(&painter, QRectF(0, 0, width, height),
                              view->mapToScene(view->viewport()->rect()).boundingRect());
    }
    sink->End();
    if (enhanced) {
        QFile picture(drawn.fileName());
        if (!picture.open(QIODevice::ReadOnly))
            throw std::runtime_error("The metafile could not be read");
        // The drawn bytes are copied to the target in one write. The temporary file is removed
        // when drawn goes out of scope.
        SaveTextToFile(fileName, picture.readAll(), false);
    }
}
