#include "publish/file_bytes.h"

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

}  // namespace

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PublishError("cannot open " + utf8Of(path));
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw PublishError("cannot read " + utf8Of(path));
    return bytes;
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw PublishError("cannot write " + utf8Of(path));
}

void replaceFileBytes(const std::filesystem::path& path, std::string_view bytes) {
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
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        window.append(block.data(), static_cast<std::size_t>(file.gcount()));
        if (window.find(needle) != std::string::npos) return true;
        if (window.size() >= needle.size()) window.erase(0, window.size() - needle.size() + 1);
    }
    if (file.bad()) throw PublishError("cannot read " + utf8Of(path));
    return false;
}

FileDigest digestOfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PublishError("cannot open " + utf8Of(path));
    CountingSource source(file);
    FileDigest result;
    const std::optional<core::Sha256Digest> digest = core::sha256Of(source);
    if (!digest) throw PublishError("cannot read " + utf8Of(path));
    result.digest = *digest;
    result.size = source.count();
    return result;
}

}  // namespace publish
