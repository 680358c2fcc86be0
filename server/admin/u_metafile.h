#pragma once

// Pictures of a chart as Windows metafiles: a paint device whose engine
// turns what Qt draws into metafile drawing commands, and two writers of
// those commands, the 16-bit Windows metafile (WMF, our own writer) and the
// enhanced metafile (EMF, through libEMF). The writer interface is free of
// Qt, so the EMF writer's unit needs no Qt header beside libEMF's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QString;
class QWidget;

struct tmfpoint {
    int x;
    int y;
};

// Drawing commands in device pixels (96 per inch); colours are 0xRRGGBB.
class tmetafilesink {
public:
    virtual ~tmetafilesink() = default;
    virtual void Pen(bool visible, int width, uint32_t rgb) = 0;
    virtual void Brush(bool visible, uint32_t rgb) = 0;
    // escapement: the text's angle in tenths of a degree, counter-clockwise.
    virtual void Font(const std::u16string& face, int pixelHeight, bool bold, int escapement) = 0;
    virtual void TextColor(uint32_t rgb) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Polyline(const std::vector<tmfpoint>& points) = 0;
    virtual void Polygon(const std::vector<tmfpoint>& points) = 0;
    // Text on its baseline, starting at (x, y).
    virtual void Text(int x, int y, const std::u16string& text) = 0;
    // Finishes the picture and writes the file; std::runtime_error on failure.
    virtual void End() = 0;
};

// fileName in UTF-8. Raises std::runtime_error when the file cannot be made.
std::unique_ptr<tmetafilesink> CreateEmfSink(const std::string& fileName, int width, int height);
std::unique_ptr<tmetafilesink> CreateWmfSink(const std::string& fileName, int width, int height);

// Draws the scene of a graphics view (a chart) at the view's size, on white,
// into a metafile. Raises std::runtime_error when the file cannot be written.
void SaveViewMetafile(QWidget* view, const QString& fileName, bool enhanced);
