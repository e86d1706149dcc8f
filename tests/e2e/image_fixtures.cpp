/*
 * Makes test pictures whose every pixel can be computed, and reads BMP files back for comparison.
 * Both writers take their colours from gradientAt, so a test can work out the expected pixel
 * without a stored picture. On the way back, the bytes of a file go to readBmpHeader, and its
 * result then guides bmp24PixelAt.
 */
#include "image_fixtures.h"

#include "jpeg_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace e2e {

namespace {

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // Binary mode keeps Windows from turning each 0x0A byte into 0x0D 0x0A.
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this one check covers both steps.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t getLittleEndian(const std::string& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    // Goes from the highest byte down. Without the unsigned cast, a byte of 0x80 or more could be
    // sign-extended and overwrite the upper bits.
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

// BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
int rowStride24(int width) { return (width * 3 + 3) / 4 * 4; }

}  // namespace

Rgb gradientAt(int x, int y, int width, int height) {
    // Integer division rounds down: width 5 gives red 0, 63, 127, 191, 255. A side of one pixel
    // gets 0 instead of a division by zero.
    return Rgb{width > 1 ? x * 255 / (width - 1) : 0, height > 1 ? y * 255 / (height - 1) : 0, 64};
}

void writeGradientJpeg(const std::filesystem::path& file, int width, int height) {
    core_test::RawImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3, {}};
    image.samples.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = gradientAt(x, y, width, height);
            std::uint8_t* p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    core_test::JpegEncoding encoding;
    encoding.quality = 95;
    // JPEG is lossy, so decoded pixels come close to gradientAt but need not equal it.
    const std::vector<std::uint8_t> jpeg = core_test::encodeJpeg(image, encoding);
    writeFile(file, std::string(jpeg.begin(), jpeg.end()));
}

void writeGradientBmp(const std::filesystem::path& file, int width, int height) {
    const int stride = rowStride24(width);
    const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * height);
    std::string bytes = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header. A 5 x 2 picture has 2 rows of 16
    // bytes, so the file size is 86.
    putLittleEndian(bytes, 54 + imageSize, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, 54, 4);
    putLittleEndian(bytes, 40, 4);
    putLittleEndian(bytes, static_cast<std::uint32_t>(width), 4);
    // A positive height declares the rows bottom-up, which the loop below must match.
    putLittleEndian(bytes, static_cast<std::uint32_t>(height), 4);
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, 24, 2);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, imageSize, 4);
    putLittleEndian(bytes, 2835, 4);
    putLittleEndian(bytes, 2835, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const Rgb c = gradientAt(x, y, width, height);
            // BMP stores blue first, the reverse of the JPEG samples above.
            row += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
        }
        row.resize(static_cast<std::size_t>(stride), '\0');
        bytes += row;
    }
    writeFile(file, bytes);
}

std::string readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BmpHeader readBmpHeader(const std::string& bytes) {
    // This check keeps all the fixed offsets below in range, as getLittleEndian makes none itself.
    if (bytes.size() < 54) throw std::runtime_error("too short for a BMP: " + std::to_string(bytes.size()) + " bytes");
    BmpHeader h;
    h.magic = bytes.substr(0, 2);
    h.fileSize = getLittleEndian(bytes, 2, 4);
    h.pixelOffset = getLittleEndian(bytes, 10, 4);
    h.infoSize = getLittleEndian(bytes, 14, 4);
    h.width = static_cast<std::int32_t>(getLittleEndian(bytes, 18, 4));
    h.height = static_cast<std::int32_t>(getLittleEndian(bytes, 22, 4));
    h.planes = static_cast<std::uint16_t>(getLittleEndian(bytes, 26, 2));
    h.bitsPerPixel = static_cast<std::uint16_t>(getLittleEndian(bytes, 28, 2));
    h.compression = getLittleEndian(bytes, 30, 4);
    h.xPixelsPerMetre = static_cast<std::int32_t>(getLittleEndian(bytes, 38, 4));
    h.yPixelsPerMetre = static_cast<std::int32_t>(getLittleEndian(bytes, 42, 4));
    return h;
}

Rgb bmp24PixelAt(const std::string& bytes, const BmpHeader& header, int x, int y) {
    // In a 5 x 2 file with pixels at 54, pixel (1, 0) lies in the last stored row: 54 + 1 * 16 + 3
    // = 73.
    const std::size_t at = header.pixelOffset +
                           static_cast<std::size_t>(header.height - 1 - y) * rowStride24(header.width) +
                           static_cast<std::size_t>(x) * 3;
    if (at + 3 > bytes.size()) throw std::runtime_error("pixel outside the BMP's bytes");
    return Rgb{static_cast<unsigned char>(bytes[at + 2]), static_cast<unsigned char>(bytes[at + 1]),
               static_cast<unsigned char>(bytes[at])};
}

}  // namespace e2e
