// picture2bmp IN.png|IN.webp|IN.gif OUT.bmp: the scan's PNG, WebP and GIF conversion as a
// command, to set beside the formats' own decoders (scripts/bench-formats).
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "core/gif_to_bmp.h"
#include "core/png_to_bmp.h"
#include "core/stdio_stream.h"
#include "core/webp_to_bmp.h"

namespace {

// Cannot report a failed close, which is why convert() closes a finished output itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using Conversion = void (*)(core::ByteSource&, core::BmpColour, const std::function<core::ByteSink&()>&,
                            core::MemoryBudget*);

// The match is on the exact lower-case extension: "a.PNG" yields nullptr, which convert() reports
// as a file it cannot convert.
Conversion conversionFor(const std::string& path) {
    // Without a dot, rfind returns npos and adding 1 wraps to 0, so the whole path is compared as
    // the extension.
    const std::string extension = path.substr(path.rfind('.') + 1);
    if (extension == "png") return core::convertPngToBmp;
    if (extension == "webp") return core::convertWebpToBmp;
    if (extension == "gif") return core::convertGifToBmp;
    return nullptr;
}

int convert(const char* inPath, const char* outPath) {
    const Conversion conversion = conversionFor(inPath);
    File in(std::fopen(inPath, "rb"));
    // An unknown extension and an input that does not open share this message and exit code 1;
    // wrong usage exits with 2.
    if (!conversion || !in) {
        std::fprintf(stderr, "picture2bmp: cannot convert %s\n", inPath);
        return 1;
    }
    core::StdioSource source(in.get());
    // The sink writes through this file, so the file is declared first and outlives it.
    File out;
    std::unique_ptr<core::StdioSink> sink;
    try {
        // Opening the output inside the callback means input refused before the converter asks for
        // a sink does not truncate an existing file.
        conversion(source, core::BmpColour{0, 0, 0}, [&]() -> core::ByteSink& {
            out.reset(std::fopen(outPath, "wb"));
            if (!out) throw std::runtime_error("cannot create the BMP file");
            sink = std::make_unique<core::StdioSink>(out.get());
            return *sink;
        }, nullptr);
        // The deleter would hide a failed final flush, so ownership is released and the result of
        // fclose is tested.
        if (std::fclose(out.release()) != 0) throw std::runtime_error("cannot finish the BMP file");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture2bmp: %s: %s\n", inPath, e.what());
        // Set only if the output was opened and not yet released; the partial file is closed
        // first, then deleted.
        if (out) {
            out.reset();
            std::remove(outPath);
        }
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: picture2bmp IN.png|IN.webp|IN.gif OUT.bmp\n");
        return 2;
    }
    return convert(argv[1], argv[2]);
}
