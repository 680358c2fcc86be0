#include "client/u_jpeg.h"

#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The compressed file is read whole; a larger file is refused before reading.
constexpr qint64 MaxFileSize = 512LL * 1024 * 1024;

// libjpeg's error manager extended with a jump back into the decoder, so that
// a fatal error returns to the caller instead of ending the program.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings are not printed. Data that ends early is an error: libjpeg would
// otherwise pad the picture with grey and report success.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF)
            ErrorExit(cinfo);
        cinfo->err->num_warnings++;
    }
}

void OutputMessage(j_common_ptr) {}

// The libjpeg state; destroyed with the decoder whatever happened.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager error{};

    Decoder() {
        cinfo.err = jpeg_std_error(&error.pub);
        error.pub.error_exit = ErrorExit;
        error.pub.emit_message = EmitMessage;
        error.pub.output_message = OutputMessage;
    }
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// The functions below hold setjmp; they create no object with a destructor,
// so the jump back from libjpeg skips nothing but libjpeg's own frames.

// Reads the header and chooses the output colour space: grayscale stays one
// component, CMYK and YCCK become CMYK, everything else RGB.
bool ReadHeader(Decoder* d, const unsigned char* data, unsigned long size) {
    if (setjmp(d->error.jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    jpeg_mem_src(&d->cinfo, data, size);
    jpeg_read_header(&d->cinfo, TRUE);
    switch (d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d->cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d->cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        d->cinfo.out_color_space = JCS_RGB;
        break;
    }
    jpeg_calc_output_dimensions(&d->cinfo);
    return true;
}

void ConvertRow(const jpeg_decompress_struct& cinfo, const JSAMPLE* in, QRgb* out) {
    const JDIMENSION width = cinfo.output_width;
    switch (cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        for (JDIMENSION x = 0; x < width; ++x)
            out[x] = qRgb(in[x], in[x], in[x]);
        break;
    case JCS_CMYK:
        // Adobe writes CMYK inverted (0 = full ink); others write it plainly.
        for (JDIMENSION x = 0; x < width; ++x, in += 4) {
            int c = in[0], m = in[1], y = in[2], k = in[3];
            if (!cinfo.saw_Adobe_marker) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
        }
        break;
    default:
        for (JDIMENSION x = 0; x < width; ++x, in += 3)
            out[x] = qRgb(in[0], in[1], in[2]);
        break;
    }
}

bool ReadPixels(Decoder* d, JSAMPLE* row, QImage* picture) {
    if (setjmp(d->error.jump))
        return false;
    jpeg_start_decompress(&d->cinfo);
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        const JDIMENSION y = d->cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
            std::snprintf(d->error.message, sizeof d->error.message, "Premature end of JPEG file");
            return false;
        }
        ConvertRow(d->cinfo, row, reinterpret_cast<QRgb*>(picture->scanLine(static_cast<int>(y))));
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

bool LoadJpegImage(const QString& fileName, QImage* image, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, file.errorString());
    if (file.size() > MaxFileSize)
        return Fail(error, QStringLiteral("The file is larger than %1 bytes").arg(MaxFileSize));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Fail(error, file.errorString());
    file.close();

    Decoder d;
    if (!ReadHeader(&d, reinterpret_cast<const unsigned char*>(data.constData()),
                    static_cast<unsigned long>(data.size())))
        return Fail(error, QString::fromLocal8Bit(d.error.message));
    const qint64 width = d.cinfo.output_width;
    const qint64 height = d.cinfo.output_height;
    if (width <= 0 || height <= 0 || width * height > JpegMaxPixels)
        return Fail(error, QStringLiteral("The picture is %1 x %2 pixels; at most %3 pixels are shown")
                               .arg(width)
                               .arg(height)
                               .arg(JpegMaxPixels));
    QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (picture.isNull())
        return Fail(
            error,
            QStringLiteral("Not enough memory for a picture of %1 x %2 pixels").arg(width).arg(height));
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(d.cinfo.output_components));
    if (!ReadPixels(&d, row.data(), &picture))
        return Fail(error, QString::fromLocal8Bit(d.error.message));
    *image = picture;
    if (error)
        error->clear();
    return true;
}

bool IsJpegFile(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ||
        suffix.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0)
        return true;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(3) == QByteArray("\xFF\xD8\xFF", 3);
}
