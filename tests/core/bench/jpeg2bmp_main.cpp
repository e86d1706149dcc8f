// jpeg2bmp IN.jpg OUT.bmp [--8bit]: the wallpaper conversion as a command, to set beside djpeg.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "core/jpeg_to_bmp.h"
#include "core/stdio_stream.h"

namespace {

// The result of fclose is dropped here, so this suits the input and abandoned output; a finished
// output is closed by hand.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int convert(const char* inPath, const char* outPath, bool eightBitDisplay) {
    File in(std::fopen(inPath, "rb"));
    if (!in) {
        std::fprintf(stderr, "jpeg2bmp: cannot open %s\n", inPath);
        return 1;
    }
    core::StdioSource source(in.get());
    // Declared before the sink, so the sink is destroyed while its file is still open.
    File out;
    std::unique_ptr<core::StdioSink> sink;
    try {
        // The output is created only when the converter asks for its sink, so input refused before
        // that leaves an existing file at outPath untouched.
        core::convertJpegToBmp(source, eightBitDisplay, [&]() -> core::ByteSink& {
            out.reset(std::fopen(outPath, "wb"));
            if (!out) throw std::runtime_error("cannot create the BMP file");
            sink = std::make_unique<core::StdioSink>(out.get());
            return *sink;
        });
        // Buffered bytes may be written only at the close, so a full disk can first show up here.
        if (std::fclose(out.release()) != 0) throw std::runtime_error("cannot finish the BMP file");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jpeg2bmp: %s: %s\n", inPath, e.what());
        // Closed before removal, since Windows does not delete a file that is still open this way.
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
    const bool eightBitDisplay = argc == 4 && std::strcmp(argv[3], "--8bit") == 0;
    if (argc != 3 && !eightBitDisplay) {
        std::fprintf(stderr, "usage: jpeg2bmp IN.jpg OUT.bmp [--8bit]\n");
        return 2;
    }
    return convert(argv[1], argv[2], eightBitDisplay);
}
