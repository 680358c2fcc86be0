// JPEG pictures decoded with libjpeg: colour, grayscale and CMYK files give
// the right size and colours; broken, foreign, oversized, empty and missing
// files fail with a reason instead of ending the program.
#include "client/u_jpeg.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

// ASSERT_* in a void helper returns only from this helper, so a failed write is recorded but the
// calling test carries on.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

using testsupport::ReadFile;

// Offset of the baseline frame header (SOF0) in a JPEG file, -1 when absent.
qsizetype FrameHeader(const QByteArray& jpeg) {
    // indexOf gives the first FF C0 pair. After it come the segment length (two bytes), the
    // precision (one byte), the height and width (two bytes each, big-endian) and the component
    // count, at offsets 2, 4, 5, 7 and 9 from the marker.
    return jpeg.indexOf(QByteArray("\xFF\xC0", 2));
}

// A 4-component JPEG written with libjpeg: every pixel has the given ink
// values; with the Adobe marker libjpeg stores them as given, and readers
// take them as inverted (0 = full ink) as Adobe programs write them.
QByteArray CmykJpeg(int width, int height, const unsigned char ink[4], bool adobe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the output buffer itself. buffer and size are valid only after
    // jpeg_finish_compress, and the buffer is released with std::free once copied.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // jpeg_set_defaults must follow in_color_space, because it picks its defaults from that field.
    // jpeg_set_colorspace then forces four CMYK components to be stored without conversion.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    // Set after jpeg_set_colorspace, which turns the Adobe marker on for CMYK and would otherwise
    // override the choice.
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // One row serves every scanline. For example, a width of 33 gives 132 samples, and i % 4 picks
    // the ink channel, so each pixel repeats the same four values.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 4);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = ink[i % 4];
    // jpeg_write_scanlines advances next_scanline, so the loop writes exactly image_height rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied into the QByteArray before the libjpeg buffer is freed on the next line.
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

// Four quadrants: red, green / blue, white.
QImage Quadrants(int width, int height) {
    // Only three quadrants are painted; the bottom-right keeps the white fill. For 64 x 48 the
    // split is at x 32 and y 24, so the probe at (56, 40) is white.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (y < height / 2)
                picture.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
            else if (x < width / 2)
                picture.setPixel(x, y, qRgb(0, 0, 255));
    return picture;
}

// Left half dark grey, right half light grey.
QImage GreyHalves(int width, int height) {
    // Grayscale8 is not filled, because the loop writes every byte through scanLine. For a width
    // of 40, x < 20 gives 64 and the rest gives 192.
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.scanLine(y)[x] = x < width / 2 ? 64 : 192;
    return picture;
}

::testing::AssertionResult Near(QRgb actual, QRgb expected) {
    // JPEG is lossy, so each RGB channel may differ by up to 20; alpha is not compared.
    const int tolerance = 20;
    if (std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
        std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
        std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << qRed(actual) << "," << qGreen(actual) << "," << qBlue(actual) << " expected "
           << qRed(expected) << "," << qGreen(expected) << "," << qBlue(expected);
}

class Jpeg : public ::testing::Test {
protected:
    // A temporary folder that failed to be created would make every Path unusable, so the test
    // stops here.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString Path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

    // QTemporaryDir replaces XXXXXX with a unique name and removes the folder with its files when
    // the fixture is destroyed.
    QTemporaryDir folder{testsupport::TempRoot() + QStringLiteral("/jpeg-XXXXXX")};
};

} // namespace

TEST_F(Jpeg, DecodesColourGreyAndCmyk) {
    const unsigned char red[4] = {0, 255, 255, 0};         // plain CMYK: no cyan, full magenta and yellow
    const unsigned char redInverted[4] = {255, 0, 0, 255}; // the same red as Adobe stores it
    const unsigned char grey[4] = {255, 255, 255, 127};    // Adobe: no colour ink, half black
    // The same picture under an uppercase extension.
    ASSERT_TRUE(Quadrants(64, 48).save(Path("colour.jpg"), "JPEG", 95));
    ASSERT_TRUE(Quadrants(64, 48).save(Path("upper.JPEG"), "JPEG", 95));
    ASSERT_TRUE(GreyHalves(40, 30).save(Path("grey.jpg"), "JPEG", 95));
    // 33 x 17 is not a multiple of 8, and its probes sit at both opposite corners, (0, 0) and (32,
    // 16).
    WriteAll(Path("adobe.jpg"), CmykJpeg(33, 17, redInverted, true));
    WriteAll(Path("adobe-grey.jpg"), CmykJpeg(16, 16, grey, true));
    WriteAll(Path("plain-cmyk.jpg"), CmykJpeg(24, 8, red, false));
    // A JPEG under another name is still read through its content.
    WriteAll(Path("colour-named.bmp"), ReadFile(Path("colour.jpg")));

    const QByteArray grayFile = ReadFile(Path("grey.jpg"));
    ASSERT_GE(FrameHeader(grayFile), 0);
    // Byte 9 after the marker is the component count. A value of 1 makes sure Qt wrote a true
    // grayscale file rather than three channels.
    ASSERT_EQ(grayFile.at(FrameHeader(grayFile) + 9), 1) << "the fixture must have one component";

    // Probe slots not given in a case are zero-initialised. qRgb always sets alpha 255, so a real
    // probe colour is never 0.
    const struct {
        const char* file;
        int width, height;
        struct {
            int x, y;
            QRgb colour;
        } probes[4];
    } cases[] = {
        {"colour.jpg",
         64,
         48,
         {{8, 8, qRgb(255, 0, 0)},
          {56, 8, qRgb(0, 255, 0)},
          {8, 40, qRgb(0, 0, 255)},
          {56, 40, qRgb(255, 255, 255)}}},
        {"upper.JPEG", 64, 48, {{8, 8, qRgb(255, 0, 0)}, {56, 40, qRgb(255, 255, 255)}}},
        {"colour-named.bmp", 64, 48, {{56, 8, qRgb(0, 255, 0)}, {8, 40, qRgb(0, 0, 255)}}},
        {"grey.jpg", 40, 30, {{5, 15, qRgb(64, 64, 64)}, {35, 15, qRgb(192, 192, 192)}}},
        {"adobe.jpg", 33, 17, {{0, 0, qRgb(255, 0, 0)}, {32, 16, qRgb(255, 0, 0)}}},
        {"adobe-grey.jpg", 16, 16, {{8, 8, qRgb(127, 127, 127)}}},
        {"plain-cmyk.jpg", 24, 8, {{12, 4, qRgb(255, 0, 0)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = Path(c.file);
        EXPECT_TRUE(IsJpegFile(name));
        QImage picture;
        // A non-empty starting value shows that a successful load clears the error.
        QString error = QStringLiteral("stale");
        ASSERT_TRUE(LoadJpegImage(name, &picture, &error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        ASSERT_EQ(picture.size(), QSize(c.width, c.height));
        for (const auto& p : c.probes) {
            if (p.colour == 0) // an unused probe slot (opaque black is not 0)
                continue;
            EXPECT_TRUE(Near(picture.pixel(p.x, p.y), p.colour)) << "at " << p.x << "," << p.y;
        }
    }
}

TEST_F(Jpeg, BrokenFilesFailWithAReason) {
    ASSERT_TRUE(Quadrants(64, 48).save(Path("good.jpg"), "JPEG", 90));
    const QByteArray good = ReadFile(Path("good.jpg"));
    // The file must be large enough that cutting it to two thirds removes scan data and not just
    // headers.
    ASSERT_GT(good.size(), 200);
    const qsizetype frame = FrameHeader(good);
    ASSERT_GE(frame, 0);

    QByteArray random(4096, '\0');
    // A fixed seed gives the same "random" bytes on every run.
    QRandomGenerator generator(1234);
    for (char& byte : random)
        byte = static_cast<char>(generator.bounded(256));
    // A valid file whose header claims 20000 x 20000 pixels (400 megapixels).
    QByteArray huge = good;
    // Bytes 5 to 8 after the marker hold the height and width, each big-endian. Both are
    // overwritten, while the rest of the file stays valid.
    huge.replace(frame + 5, 4, QByteArray("\x4E\x20\x4E\x20", 4));
    QByteArray bitmap;
    {
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        ASSERT_TRUE(small.save(Path("real.bmp"), "BMP"));
        bitmap = ReadFile(Path("real.bmp"));
    }

    // "truncated-header" ends after the precision byte, before the dimensions. "random-signature"
    // starts with the JPEG start-of-image bytes, so only the content after them is wrong.
    // "missing" is never written (write is false).
    const struct {
        const char* file;
        QByteArray content;
        bool write;
    } cases[] = {
        {"truncated-data.jpg", good.left(good.size() * 2 / 3), true},
        {"truncated-header.jpg", good.left(frame + 4), true},
        {"random.jpg", random, true},
        {"random-signature.bin", QByteArray("\xFF\xD8\xFF", 3) + random, true},
        {"empty.jpg", QByteArray(), true},
        {"bitmap.jpg", bitmap, true},
        {"huge.jpg", huge, true},
        {"missing.jpg", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = Path(c.file);
        if (c.write)
            WriteAll(name, c.content);
        // A 1 x 1 green image is set before the call, so the checks below detect any change made
        // by a failed load.
        QImage picture(1, 1, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QString error;
        EXPECT_FALSE(LoadJpegImage(name, &picture, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(picture.size(), QSize(1, 1)) << "the image is left as it was";
        EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 255, 0));
    }
}

// The files are judged by content when they exist: BMP, PNG and empty files are rejected, while a
// JPEG named .bmp is accepted in the first test.
TEST_F(Jpeg, OtherFormatsAreNotTakenForJpeg) {
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::blue);
    ASSERT_TRUE(small.save(Path("picture.bmp"), "BMP"));
    ASSERT_TRUE(small.save(Path("picture.png"), "PNG"));
    WriteAll(Path("empty.bmp"), QByteArray());
    EXPECT_FALSE(IsJpegFile(Path("picture.bmp")));
    EXPECT_FALSE(IsJpegFile(Path("picture.png")));
    EXPECT_FALSE(IsJpegFile(Path("empty.bmp")));
    EXPECT_FALSE(IsJpegFile(Path("missing.bmp")));
    // A file that does not exist is judged by its extension alone, case-insensitively, so
    // "missing.Jpg" counts as JPEG and "missing.bmp" does not.
    EXPECT_TRUE(IsJpegFile(Path("missing.Jpg")));
}
