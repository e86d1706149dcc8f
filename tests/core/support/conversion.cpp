/*
 * Runs conversions in memory for the tests and compares them with what the djpeg program makes.
 * MemorySource feeds the bytes, MemorySink records the output and how often each byte was written,
 * and a Convert function joins the two. convertInMemory checks a conversion that should succeed,
 * while attemptConversion catches what a failing one throws. The JPEG overloads bind the display
 * setting and pass on to the general ones.
 */
#include "support/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

#include "core/jpeg_to_bmp.h"
#include "support/bmp_reader.h"
#include "support/test_files.h"

namespace core_test {

std::optional<std::size_t> MemorySource::read(std::uint8_t* buf, std::size_t len) noexcept {
    // Fails only once all bytes are handed out; with DataEnds the same position gives a count of
    // 0, the end of the data.
    if (position_ == bytes_.size() && after_ == AfterTheBytes::ReadsFail) return std::nullopt;
    const std::size_t count = std::min({len, largestRead_, bytes_.size() - position_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, buf);
    position_ += count;
    return count;
}

void MemorySink::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) {
    const std::size_t end = offset + len;
    // A write past the end fills the gap with zeros and gives its bytes a write count of 0, so a
    // hole stays visible even where zeros were right.
    if (end > bytes.size()) {
        bytes.resize(end);
        timesWritten.resize(end);
    }
    std::copy_n(data, len, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    for (std::size_t i = offset; i < end; ++i) ++timesWritten[i];
}

namespace {

Convert jpegConversion(bool eightBitDisplay) {
    // Captures the flag by value, since the returned function outlives this call.
    return [eightBitDisplay](core::ByteSource& source, const std::function<core::ByteSink&()>& openSink) {
        core::convertJpegToBmp(source, eightBitDisplay, openSink);
    };
}

}  // namespace

std::vector<std::uint8_t> convertInMemory(const std::vector<std::uint8_t>& jpeg, bool eightBitDisplay,
                                          std::size_t largestRead) {
    return convertInMemory(jpegConversion(eightBitDisplay), jpeg, largestRead);
}

std::vector<std::uint8_t> convertInMemory(const Convert& convert, const std::vector<std::uint8_t>& file,
                                          std::size_t largestRead) {
    MemorySource source(file, largestRead);
    MemorySink sink;
    int opened = 0;
    convert(source, [&]() -> core::ByteSink& {
        ++opened;
        return sink;
    });
    EXPECT_EQ(opened, 1);
    // readBmp throws when the output is no complete BMP, so a broken header ends the test here.
    EXPECT_EQ(sink.bytes.size(), readBmp(sink.bytes).fileSize);
    // Counts the bytes written exactly once: a hole has 0 and an overwritten byte 2 or more, and
    // either makes the count fall short of the size.
    const auto written = std::count(sink.timesWritten.begin(), sink.timesWritten.end(), 1u);
    EXPECT_EQ(static_cast<std::size_t>(written), sink.bytes.size()) << "bytes not written exactly once";
    return sink.bytes;
}

FailedConversion attemptConversion(const std::vector<std::uint8_t>& jpeg, bool eightBitDisplay) {
    MemorySource source(jpeg);
    return attemptConversion(source, eightBitDisplay);
}

FailedConversion attemptConversion(core::ByteSource& source, bool eightBitDisplay) {
    return attemptConversion(jpegConversion(eightBitDisplay), source);
}

FailedConversion attemptConversion(const Convert& convert, core::ByteSource& source) {
    MemorySink sink;
    FailedConversion attempt;
    try {
        convert(source, [&]() -> core::ByteSink& {
            // Set before the sink is handed over, so it stays true when a later write or read
            // throws.
            attempt.sinkOpened = true;
            return sink;
        });
    } catch (...) {
        // Holds an exception of any type for errorAs to look at; it stays null when the conversion
        // returns normally.
        attempt.error = std::current_exception();
    }
    return attempt;
}

std::vector<std::uint8_t> djpegBmp(const std::filesystem::path& directory, const std::vector<std::uint8_t>& jpeg,
                                   const std::string& options) {
    // The names are fixed, so a second call in the same directory replaces the files of the first.
    const std::filesystem::path in = directory / "djpeg-in.jpg";
    const std::filesystem::path out = directory / "djpeg-out.bmp";
    writeFile(in, jpeg);
    const std::string command = "djpeg " + options + " -bmp -outfile '" + out.string() + "' '" + in.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    constexpr int djpegWarned = 2;
    // std::system gives a wait status, whose exit code means something only after a normal exit.
    // Codes 0 and 2 pass; a shell that cannot find djpeg exits with 127 and so throws.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != djpegWarned))
        throw std::runtime_error(command + " failed");
    return readFile(out);
}

}  // namespace core_test
