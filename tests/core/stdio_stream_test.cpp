/*
 * Checks the byte source and sink over C streams: a conversion from file to file must give the
 * same bytes as one in memory, and failures must be told apart from a normal end. The streams are
 * borrowed by the source and sink and closed by the tests' File handles.
 */
#include "core/stdio_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <system_error>

#include "core/jpeg_to_bmp.h"
#include "support/conversion.h"
#include "jpeg_fixtures.h"
#include "support/test_files.h"

namespace {

struct FileCloser {
    // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

TEST(StdioStreams, ConvertFileToFileLikeInMemory) {
    core_test::JpegEncoding encoding;
    encoding.quality = 98;
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(700, 400, 3), encoding);
    ASSERT_GT(jpeg.size(), 2u * 64 * 1024) << "the JPEG should take several reads";
    core_test::TempDir dir;
    core_test::writeFile(dir.file("in.jpg"), jpeg);

    File in(std::fopen(dir.file("in.jpg").c_str(), "rb"));
    File out(std::fopen(dir.file("out.bmp").c_str(), "wb"));
    ASSERT_TRUE(in && out);
    core::StdioSource source(in.get());
    core::StdioSink sink(out.get());
    // The return type is spelled out because a lambda would otherwise deduce a copy of the sink,
    // not a reference.
    core::convertJpegToBmp(source, false, [&]() -> core::ByteSink& { return sink; });
    // Closing writes out what the stream still buffers, so it must come before the file is read
    // back. release() keeps the handle from closing the stream a second time.
    ASSERT_EQ(std::fclose(out.release()), 0);

    EXPECT_EQ(core_test::readFile(dir.file("out.bmp")), core_test::convertInMemory(jpeg, false));
}

TEST(StdioStreams, SinkThrowsWhenTheStreamRefusesTheWrite) {
    core_test::TempDir dir;
    // The file has to exist for "rb" to open it; the stream then refuses the write because of its
    // mode.
    core_test::writeFile(dir.file("read-only.bmp"), {1, 2, 3});
    File readOnly(std::fopen(dir.file("read-only.bmp").c_str(), "rb"));
    ASSERT_TRUE(readOnly);
    core::StdioSink sink(readOnly.get());
    const std::uint8_t bytes[4] = {};
    EXPECT_THROW(sink.writeAt(0, bytes, sizeof bytes), std::system_error);
}

// A directory opens as a stream on Linux, and every read of it fails.
TEST(StdioStreams, SourceTellsAFailedReadFromTheEndOfTheFile) {
    core_test::TempDir dir;
    core_test::writeFile(dir.file("three.jpg"), {1, 2, 3});
    File file(std::fopen(dir.file("three.jpg").c_str(), "rb"));
    File folder(std::fopen(dir.path().c_str(), "rb"));
    ASSERT_TRUE(file && folder);
    std::uint8_t buf[8];

    core::StdioSource fromFile(file.get());
    // Asking for 8 bytes of a 3-byte file gives 3, then 0 for the end; nullopt is kept for a read
    // that failed.
    EXPECT_EQ(fromFile.read(buf, sizeof buf), std::optional<std::size_t>{3});
    EXPECT_EQ(fromFile.read(buf, sizeof buf), std::optional<std::size_t>{0});
    core::StdioSource fromFolder(folder.get());
    EXPECT_EQ(fromFolder.read(buf, sizeof buf), std::nullopt);
}

}  // namespace
