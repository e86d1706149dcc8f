#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_stream.h"

namespace core_test {

// How a MemorySource behaves once its bytes are handed out: the data ends, or every further
// read fails, as a file on a share whose connection breaks.
enum class AfterTheBytes { DataEnds, ReadsFail };

// Hands out a byte vector, at most largestRead bytes a call.
class MemorySource final : public core::ByteSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes, std::size_t largestRead = SIZE_MAX,
                          AfterTheBytes after = AfterTheBytes::DataEnds)
        : bytes_(bytes), largestRead_(largestRead), after_(after) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override;

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t largestRead_;
    AfterTheBytes after_;
    std::size_t position_ = 0;
};

// Keeps the file in memory and counts how often each byte was written.
class MemorySink final : public core::ByteSink {
public:
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override;

    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> timesWritten;
};

// A conversion of any format with its settings bound: the source and the sink's opener.
using Convert = std::function<void(core::ByteSource&, const std::function<core::ByteSink&()>&)>;

// Converts in memory, checking on the way that the sink was opened once and that every
// byte up to the size the BMP declares, and none beyond, was written exactly once.
std::vector<std::uint8_t> convertInMemory(const Convert& convert, const std::vector<std::uint8_t>& file,
                                          std::size_t largestRead = SIZE_MAX);
std::vector<std::uint8_t> convertInMemory(const std::vector<std::uint8_t>& jpeg, bool eightBitDisplay,
                                          std::size_t largestRead = SIZE_MAX);

// A conversion expected to fail: what it threw and whether it got as far as the sink.
struct FailedConversion {
    std::exception_ptr error;
    bool sinkOpened = false;

    template <typename Error>
    std::optional<Error> errorAs() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const Error& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

FailedConversion attemptConversion(const Convert& convert, core::ByteSource& source);
FailedConversion attemptConversion(const std::vector<std::uint8_t>& jpeg, bool eightBitDisplay);
FailedConversion attemptConversion(core::ByteSource& source, bool eightBitDisplay);

// djpeg's BMP of the same JPEG, made in `directory`; djpeg's extra options before -bmp.
// A djpeg warning (a cut-off file) is accepted, as the conversion accepts it.
std::vector<std::uint8_t> djpegBmp(const std::filesystem::path& directory, const std::vector<std::uint8_t>& jpeg,
                                   const std::string& options = "");

}  // namespace core_test
