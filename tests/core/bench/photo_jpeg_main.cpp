// photo_jpeg WIDTH HEIGHT OUT.jpg: writes a photo-like colour JPEG (quality 90, 4:2:0).
#include <cstdio>
#include <cstdlib>

#include "jpeg_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: photo_jpeg WIDTH HEIGHT OUT.jpg\n");
        return 2;
    }
    // strtoul returns 0 for text that is not a number, so the zero check below refuses that too.
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (width == 0 || height == 0 || width > 65500 || height > 65500) {
        std::fprintf(stderr, "photo_jpeg: sides must be 1..65500\n");
        return 2;
    }
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(width, height, 3));
    std::FILE* out = std::fopen(argv[3], "wb");
    // The tests run in order: open, complete write, then close. The close counts as part of
    // writing because buffered data may reach the disk only then.
    if (!out || std::fwrite(jpeg.data(), 1, jpeg.size(), out) != jpeg.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "photo_jpeg: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
