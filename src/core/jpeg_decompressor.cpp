#include "core/jpeg_decompressor.h"

#include <optional>
#include <type_traits>

#include <jerror.h>

#include "core/jpeg_error.h"

namespace core {
namespace {

constexpr std::size_t inputChunkSize = 64 * 1024;
const JOCTET fakeEndOfImage[2] = {0xFF, JPEG_EOI};

// setjmp lives in this small frame, which holds nothing to destroy; when error_exit jumps
// back here, the frames it skips (libjpeg's C code and `call`) hold only trivially
// destructible objects.
template <typename Call>
bool returnsNormally(std::jmp_buf& jump, const Call& call) noexcept {
    static_assert(std::is_trivially_destructible_v<Call>);
    if (setjmp(jump) != 0) return false;
    call();
    return true;
}

JpegDecompressor& owner(j_common_ptr info) {
    return *static_cast<JpegDecompressor*>(info->client_data);
}

JpegDecompressor& owner(j_decompress_ptr info) {
    return *static_cast<JpegDecompressor*>(info->client_data);
}

}  // namespace

JpegDecompressor::JpegDecompressor(ByteSource& input)
    : input_(input), inputBuffer_(std::make_unique_for_overwrite<JOCTET[]>(inputChunkSize)) {
    info_.err = jpeg_std_error(&errorManager_);
    errorManager_.error_exit = &jumpToGuard;
    errorManager_.emit_message = &ignoreMessage;
    info_.client_data = this;  // kept by jpeg_create_decompress
    if (!returnsNormally(jump_, [this] { jpeg_create_decompress(&info_); })) {
        jpeg_destroy_decompress(&info_);
        throw JpegError(errorManager_.msg_code);
    }
    sourceManager_.init_source = &initSource;
    sourceManager_.fill_input_buffer = &fillInputBuffer;
    sourceManager_.skip_input_data = &skipInputData;
    sourceManager_.resync_to_restart = &jpeg_resync_to_restart;
    sourceManager_.term_source = &termSource;
    info_.src = &sourceManager_;
}

JpegDecompressor::~JpegDecompressor() {
    jpeg_destroy_decompress(&info_);
}

template <typename Call>
void JpegDecompressor::guarded(const Call& call) {
    if (!returnsNormally(jump_, call)) throw JpegError(errorManager_.msg_code);
}

void JpegDecompressor::readHeader() {
    // The source never suspends, so with an image required the answer is always JPEG_HEADER_OK.
    guarded([this] { jpeg_read_header(&info_, TRUE); });
}

void JpegDecompressor::calcOutputDimensions() {
    guarded([this] { jpeg_calc_output_dimensions(&info_); });
}

void JpegDecompressor::start() {
    guarded([this] { jpeg_start_decompress(&info_); });
}

JDIMENSION JpegDecompressor::readScanlines(JSAMPARRAY rows, JDIMENSION maxRows) {
    JDIMENSION count = 0;
    guarded([&] { count = jpeg_read_scanlines(&info_, rows, maxRows); });
    return count;
}

void JpegDecompressor::jumpToGuard(j_common_ptr info) {
    std::longjmp(owner(info).jump_, 1);
}

void JpegDecompressor::ignoreMessage(j_common_ptr, int) {}

void JpegDecompressor::initSource(j_decompress_ptr) {}

boolean JpegDecompressor::fillInputBuffer(j_decompress_ptr info) {
    JpegDecompressor& self = owner(info);
    std::size_t count = 0;
    if (!self.inputEnded_) {
        const std::optional<std::size_t> read = self.input_.read(self.inputBuffer_.get(), inputChunkSize);
        // Unlike an end, a failed read says nothing of what the rest of the file holds, so
        // the decoding stops here, through error_exit like any fatal error, whichever row
        // it is on.
        if (!read) ERREXIT(info, JERR_FILE_READ);
        count = *read;
    }
    if (count == 0) {
        // As libjpeg's own file source does: an end-of-image marker stands in for the
        // missing data, so a cut-off file decodes as far as it goes and an empty one is
        // refused by the decoder as not being a JPEG.
        self.inputEnded_ = true;
        self.sourceManager_.next_input_byte = fakeEndOfImage;
        self.sourceManager_.bytes_in_buffer = sizeof fakeEndOfImage;
        return TRUE;
    }
    self.sourceManager_.next_input_byte = self.inputBuffer_.get();
    self.sourceManager_.bytes_in_buffer = count;
    return TRUE;
}

void JpegDecompressor::skipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& source = *info->src;
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > source.bytes_in_buffer) {
        remaining -= source.bytes_in_buffer;
        fillInputBuffer(info);
    }
    source.next_input_byte += remaining;
    source.bytes_in_buffer -= remaining;
}

void JpegDecompressor::termSource(j_decompress_ptr) {}

}  // namespace core
