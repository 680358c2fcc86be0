#pragma once

#include <QImage>
#include <QString>

// The largest picture LoadJpegImage decodes, in pixels (100 megapixels).
inline constexpr qint64 JpegMaxPixels = 100'000'000;

// Decodes the JPEG file into an RGB32 image with libjpeg. Colour, grayscale
// and CMYK (Adobe's inverted form included) files are converted to RGB. On
// any failure (missing or unreadable file, not a JPEG, corrupt or truncated
// data, a picture larger than JpegMaxPixels) the image is left unchanged,
// the error (when given) receives the reason and the result is false; a
// broken file never ends the program.
bool LoadJpegImage(const QString& fileName, QImage* image, QString* error);

// True when the name ends in .jpg or .jpeg (any case) or the file starts
// with the JPEG signature FF D8 FF.
bool IsJpegFile(const QString& fileName);
