/*
 * Turns small picture descriptions into complete PNG, WebP and GIF files held in memory, with
 * libspng, libwebp and giflib doing the encoding. The three encoders share no state, and a failure
 * the library reports becomes a std::runtime_error; small checkers do that for the result codes of
 * libspng and giflib. Order matters for PNG and GIF: the header comes first, then palette and
 * transparency, and the pixels they apply to last.
 */
#include "support/picture_encoding.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <gif_lib.h>
#include <spng.h>
#include <webp/encode.h>

namespace core_test {
namespace {

void checkSpng(int result, const char* call) {
    if (result != 0) throw std::runtime_error(std::string(call) + ": " + spng_strerror(result));
}

// giflib hands over its output here piece by piece; UserData is the vector given to EGifOpen.
// Returning the full length tells it that the write succeeded.
int appendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out.insert(out.end(), data, data + length);
    return length;
}

void checkGif(int result, const char* call) {
    if (result != GIF_OK) throw std::runtime_error(std::string(call) + " failed");
}

}  // namespace

std::vector<std::uint8_t> encodePng(const PngPicture& picture) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_ctx* png = context.get();
    // Keeps the output in memory for spng_get_png_buffer; without it the encoder would have
    // nowhere to write.
    checkSpng(spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1), "spng_set_option");
    spng_ihdr header{};
    header.width = picture.width;
    header.height = picture.height;
    header.bit_depth = picture.bitDepth;
    header.color_type = picture.colourType;
    header.interlace_method = picture.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    checkSpng(spng_set_ihdr(png, &header), "spng_set_ihdr");
    if (!picture.palette.empty()) {
        spng_plte palette{};
        palette.n_entries = static_cast<std::uint32_t>(picture.palette.size());
        for (std::size_t i = 0; i < picture.palette.size(); ++i)
            palette.entries[i] = {picture.palette[i].red, picture.palette[i].green, picture.palette[i].blue, 255};
        checkSpng(spng_set_plte(png, &palette), "spng_set_plte");
    }
    if (!picture.paletteAlpha.empty()) {
        spng_trns transparency{};
        // Alphas match palette entries by index; a list shorter than the palette leaves the
        // remaining entries opaque.
        transparency.n_type3_entries = static_cast<std::uint32_t>(picture.paletteAlpha.size());
        for (std::size_t i = 0; i < picture.paletteAlpha.size(); ++i) transparency.type3_alpha[i] = picture.paletteAlpha[i];
        checkSpng(spng_set_trns(png, &transparency), "spng_set_trns");
    }
    checkSpng(spng_encode_image(png, picture.rows.data(), picture.rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
              "spng_encode_image");
    std::size_t size = 0;
    int error = 0;
    // The finished buffer belongs to the caller and came from malloc, hence std::free; its bytes
    // are copied into the result before it goes.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(spng_get_png_buffer(png, &size, &error)), &std::free);
    checkSpng(error, "spng_get_png_buffer");
    return {buffer.get(), buffer.get() + size};
}

std::vector<std::uint8_t> encodeWebp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                                     bool lossless) {
    std::uint8_t* output = nullptr;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &output)
                                      : WebPEncodeRGBA(rgba.data(), w, h, w * 4, 90, &output);
    if (size == 0) throw std::runtime_error("the WebP encoder failed");
    std::vector<std::uint8_t> file(output, output + size);
    WebPFree(output);
    return file;
}

std::vector<std::uint8_t> encodeGif(const GifPicture& picture) {
    std::vector<std::uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, &appendGifBytes, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    std::vector<GifColorType> colours;
    for (const core::BmpColour& c : picture.colours) colours.push_back({c.red, c.green, c.blue});
    // giflib gives a null map unless the count is a power of two.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    // Must precede the screen descriptor, which writes the file's signature: the graphics
    // extension belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    checkGif(EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8, 0, map), "EGifPutScreenDesc");
    if (picture.transparentIndex >= 0) {
        // Flags with the transparency bit set, two bytes of zero delay, then the transparent
        // index. The block governs the image that follows it, so it has to be written before the
        // image descriptor.
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(picture.transparentIndex)};
        checkGif(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), "EGifPutExtension");
    }
    checkGif(EGifPutImageDesc(gif, picture.left, picture.top, picture.width, picture.height, picture.interlaced, nullptr),
             "EGifPutImageDesc");
    // giflib writes lines in the order given: an interlaced frame's passes are ours to order.
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    // Ten interlaced rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9; a plain frame
    // takes one pass over every row.
    for (int pass = 0; pass < (picture.interlaced ? 4 : 1); ++pass)
        for (int row = picture.interlaced ? starts[pass] : 0; row < picture.height; row += picture.interlaced ? steps[pass] : 1)
            checkGif(EGifPutLine(gif, const_cast<GifPixelType*>(&picture.indexes[std::size_t(row) * picture.width]),
                                 picture.width),
                     "EGifPutLine");
    if (picture.secondFrame) {
        checkGif(EGifPutImageDesc(gif, 0, 0, picture.screenWidth, picture.screenHeight, false, nullptr), "EGifPutImageDesc");
        std::vector<GifPixelType> zeros(picture.screenWidth);
        for (int row = 0; row < picture.screenHeight; ++row) checkGif(EGifPutLine(gif, zeros.data(), picture.screenWidth), "EGifPutLine");
    }
    // The screen descriptor took a copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    // Closing writes the trailer, so `file` is complete only after this.
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile failed");
    return file;
}

}  // namespace core_test
