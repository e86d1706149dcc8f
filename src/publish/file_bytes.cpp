/*
 * Moves file contents between disk and memory, and between disk and the codec or the hash, raising
 * PublishError when a stream fails. Small files travel as one string; searching, hashing and
 * compressing go through the stream in pieces, so the file's size does not matter to memory. For
 * the codec and the hash, the adapters in the unnamed namespace stand between a standard stream
 * and core's byte source or sink. They hold references to their stream and path, so they must not
 * outlive the function that owns those.
 */
#include "publish/file_bytes.h"

#include "core/delta_codec.h"

#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace publish {

namespace {

// Counts the bytes it hands on; a read that fails is reported as such.
class CountingSource final : public core::ByteSource {
public:
    explicit CountingSource(std::ifstream& stream) : stream_(stream) {}
    // A short read is the normal end when the stream reports end of file, and a failure otherwise.
    // With a 10-byte file and `len` 4 the calls give 4, 4, 2 and then 0; a failed read gives
    // nothing and leaves the count as it was.
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        stream_.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(len));
        const auto got = static_cast<std::size_t>(stream_.gcount());
        if (got < len && !stream_.eof()) return std::nullopt;
        count_ += got;
        return got;
    }
    std::uint64_t count() const { return count_; }

private:
    std::ifstream& stream_;
    std::uint64_t count_ = 0;
};

// Writes in order to an output stream; a failed write raises.
class StreamSink final : public core::ByteSink {
public:
    StreamSink(std::ofstream& stream, const std::filesystem::path& path) : stream_(stream), path_(path) {}
    // The offset is ignored and the bytes land where the stream stands, so calls must come in
    // order and without gaps.
    void writeAt(std::uint64_t, const std::uint8_t* data, std::size_t len) override {
        stream_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(len));
        if (!stream_) throw PublishError("cannot write " + utf8Of(path_));
    }

private:
    std::ofstream& stream_;
    const std::filesystem::path& path_;
};

// Hashes what it is given, in order, and counts it.
class HashingSink final : public core::ByteSink {
public:
    // Ignores the offset as StreamSink does: pieces out of order would give another digest.
    void writeAt(std::uint64_t, const std::uint8_t* data, std::size_t len) override {
        hash_.update(std::span<const std::uint8_t>(data, len));
        count_ += len;
    }
    FileDigest finish() { return {.size = count_, .digest = hash_.finish()}; }

private:
    core::Sha256 hash_;
    std::uint64_t count_ = 0;
};

}  // namespace

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PublishError("cannot open " + utf8Of(path));
    // Stream buffer iterators take the bytes raw, where formatted reading would skip white space.
    // An empty file gives an empty string.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw PublishError("cannot read " + utf8Of(path));
    return bytes;
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the one check after it covers a failed open,
    // write or flush.
    file.close();
    if (!file) throw PublishError("cannot write " + utf8Of(path));
}

void replaceFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    // In the same folder, so the rename stays within one file system: "list.txt" is first written
    // as ".list.txt.new". If that write fails, the old file is still untouched.
    const std::filesystem::path fresh = path.parent_path() / ("." + utf8Of(path.filename()) + ".new");
    writeFileBytes(fresh, bytes);
    std::filesystem::rename(fresh, path);
}

bool fileContains(const std::filesystem::path& path, std::string_view needle) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PublishError("cannot open " + utf8Of(path));
    // Each block is searched after the end of the one before it, so a needle across the
    // boundary is found.
    std::string window;
    std::string block(64 * 1024, '\0');
    // The last, short read ends the loop, but only after its bytes have been searched.
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        window.append(block.data(), static_cast<std::size_t>(file.gcount()));
        if (window.find(needle) != std::string::npos) return true;
        // Keeps one byte less than the needle: enough for a match begun here, too few to hold a
        // whole one. With a needle of 5 and a window of 65536 bytes, 65532 go and 4 stay.
        if (window.size() >= needle.size()) window.erase(0, window.size() - needle.size() + 1);
    }
    if (file.bad()) throw PublishError("cannot read " + utf8Of(path));
    return false;
}

void compressFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::ifstream file(from, std::ios::binary);
    if (!file) throw PublishError("cannot open " + utf8Of(from));
    std::ofstream compressed(to, std::ios::binary | std::ios::trunc);
    if (!compressed) throw PublishError("cannot write " + utf8Of(to));
    CountingSource source(file);
    StreamSink sink(compressed, to);
    try {
        // A failing file_size raises a std::runtime_error too, so it is reported in the same way.
        core::compressWhole(source, std::filesystem::file_size(from), sink);
    } catch (const std::runtime_error& failure) {
        throw PublishError("cannot compress " + utf8Of(from) + ": " + failure.what());
    }
    compressed.close();
    if (!compressed) throw PublishError("cannot write " + utf8Of(to));
}

bool decompressesTo(const std::filesystem::path& compressed, const FileDigest& file) {
    std::ifstream stream(compressed, std::ios::binary);
    if (!stream) throw PublishError("cannot open " + utf8Of(compressed));
    CountingSource source(stream);
    HashingSink sink;
    const core::DecodeOutcome outcome = core::decompressWhole(source, file.size, sink);
    // An unreadable file raises, while damaged or mismatched data falls through to a plain false.
    if (outcome == core::DecodeOutcome::readFailed) throw PublishError("cannot read " + utf8Of(compressed));
    const FileDigest made = sink.finish();
    return outcome == core::DecodeOutcome::done && made.size == file.size && made.digest == file.digest;
}

FileDigest digestOfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PublishError("cannot open " + utf8Of(path));
    CountingSource source(file);
    FileDigest result;
    const std::optional<core::Sha256Digest> digest = core::sha256Of(source);
    if (!digest) throw PublishError("cannot read " + utf8Of(path));
    result.digest = *digest;
    // Taken after the hashing, because the source counts bytes as they are read.
    result.size = source.count();
    return result;
}

}  // namespace publish
