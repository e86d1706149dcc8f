#pragma once
#include <csetjmp>
#include <cstdio>  // <jpeglib.h> needs FILE and size_t declared first
#include <memory>

#include <jpeglib.h>

#include "core/byte_stream.h"

namespace core {

// One libjpeg decompression reading from a ByteSource. libjpeg reports a fatal error by
// calling error_exit, which must not return; ours jumps back to the call that started it,
// and the error leaves as JpegError from there, so no C++ exception ever unwinds through
// libjpeg's C frames. Warnings (corrupt data, a cut-off file) are ignored: the picture is
// decoded as far as libjpeg can take it. A read the source reports as failed is fatal:
// JpegError with JERR_FILE_READ, from whichever call was reading.
class JpegDecompressor {
public:
    explicit JpegDecompressor(ByteSource& input);
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    // The decoder's parameters and state, to be set between readHeader() and start().
    jpeg_decompress_struct& info() { return info_; }

    void readHeader();
    void calcOutputDimensions();
    void start();
    // Reads at most maxRows output rows; returns how many came.
    JDIMENSION readScanlines(JSAMPARRAY rows, JDIMENSION maxRows);

private:
    template <typename Call>
    void guarded(const Call& call);

    static void jumpToGuard(j_common_ptr info);
    static void ignoreMessage(j_common_ptr info, int level);
    static void initSource(j_decompress_ptr info);
    static boolean fillInputBuffer(j_decompress_ptr info);
    static void skipInputData(j_decompress_ptr info, long count);
    static void termSource(j_decompress_ptr info);

    ByteSource& input_;
    bool inputEnded_ = false;
    std::unique_ptr<JOCTET[]> inputBuffer_;
    jpeg_source_mgr sourceManager_{};
    jpeg_error_mgr errorManager_{};
    std::jmp_buf jump_{};
    jpeg_decompress_struct info_{};
};

}  // namespace core
