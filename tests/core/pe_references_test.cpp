/*
 * Builds small Windows programs byte by byte and checks that the references in them are found,
 * that a file put into reference form comes back unchanged, and that match patches between two
 * builds apply. program() turns a Shape into a file, and pairs() gives base and target shapes that
 * differ in one respect. A round trip finds the references, makes the labels, writes the form and
 * undoes it; the target's labels are made from the base's, so the base is handled first.
 * BytesSource and GrowingSink feed a patch in and collect the result in memory.
 */
#include "core/pe_references.h"

#include "core/delta_codec.h"
#include "core/match_patch.h"
#include "core/match_patch_format.h"
#include "core/pe_labels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small program made for the test: functions that call each other (E8 rel32) and read
// data slots by absolute address (named by the relocation table), in .text, .data and
// .reloc sections, as a 32-bit (PE32) or 64-bit (PE32+) file.
struct Shape {
    bool wide = false;
    std::size_t functions = 300;
    std::size_t insertAt = 0;         // the function before which...
    std::size_t inserted = 0;         // ...this many bytes of new code come
    bool extraReference = false;      // function insertAt reads one more data slot
    std::size_t dataInserted = 0;     // bytes put in front of the data slots
};

// Addresses are fixed, so a section must not outgrow the gap to the next one. For .text that is
// 0xf000 bytes, 61440; 300 functions of at most 60 bytes, plus what a shape adds, need about
// 18000.
constexpr std::uint32_t textAddress = 0x1000;
constexpr std::uint32_t dataAddress = 0x10000;
constexpr std::uint32_t relocAddress = 0x20000;
constexpr std::uint64_t imageBase = 0x400000;
constexpr std::size_t dataSlots = 64;

// Little-endian; bytes past the value's eight are zeros.
void put(Bytes& out, std::uint64_t value, int bytes) {
    // Shifting a 64-bit value by 64 or more is undefined, hence the test on i. It lets a call such
    // as put(file, 0, 12) write a run of zero header fields.
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

// Overwrites and does not grow the vector, so the place must exist already; bytes may be at most
// 8.
void putAt(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds up to a multiple: 513 to 512 gives 1024, while 512 stays 512 and 0 stays 0.
std::size_t aligned(std::size_t size, std::size_t to) { return (size + to - 1) / to * to; }

Bytes program(const Shape& shape) {
    // The seed is fixed and the numbers drawn depend on nothing but the function count. Two shapes
    // with the same count therefore get the same fillers, and their files differ only by what the
    // shape asks for.
    std::mt19937 random(3);
    const int width = shape.wide ? 8 : 4;
    // Lay out the functions first: each one's start is needed by the calls into it.
    std::vector<std::size_t> lengths(shape.functions);
    std::vector<Bytes> fillers(shape.functions);
    for (std::size_t f = 0; f < shape.functions; ++f) {
        // The bound is drawn anew on each pass, so the length is not spread evenly, but it stays
        // between 8 and 31.
        for (std::size_t i = 0; i < 8 + random() % 24; ++i) {
            std::uint8_t b = static_cast<std::uint8_t>(random());
            // E8 and E9 start a call and a jump with a 32-bit distance, and 0F starts the long
            // conditional jumps. Left in the filler they could be taken for references, and the
            // exact counts expected below would not hold.
            if (b == 0xe8 || b == 0xe9 || b == 0x0f) b = 0x90;
            fillers[f].push_back(b);
        }
    }
    const auto reads = [&](std::size_t f) { return 1 + (shape.extraReference && f == shape.insertAt ? 1 : 0); };
    // Opcode and address: A1 with 4 bytes, or 48 B8 with 8 bytes.
    const std::size_t readSize = shape.wide ? 10 : 5;
    std::vector<std::uint32_t> starts;
    std::uint32_t at = 0;
    for (std::size_t f = 0; f < shape.functions; ++f) {
        // Added before the start is stored, so this function and all later ones move.
        if (f == shape.insertAt) at += static_cast<std::uint32_t>(shape.inserted);
        starts.push_back(at);
        // Three bytes of prologue, three calls of 5 bytes, the reads, the filler and the final C3.
        // This sum must match what the loop below writes, or the calls would miss the starts of
        // their functions.
        at += static_cast<std::uint32_t>(3 + 3 * 5 + reads(f) * readSize + fillers[f].size() + 1);
    }
    Bytes text;
    std::vector<std::uint32_t> relocated;  // RVAs of absolute addresses
    for (std::size_t f = 0; f < shape.functions; ++f) {
        if (f == shape.insertAt) text.insert(text.end(), shape.inserted, 0xcc);
        text.insert(text.end(), {0x55, 0x89, 0xe5});
        for (std::size_t k = 0; k < 3; ++k) {
            // The callee is picked by index, not by address, so both builds call the same
            // functions even when these have moved.
            const std::uint32_t callee = starts[(f * 7 + k * 13 + 1) % shape.functions];
            text.push_back(0xe8);
            // The distance counts from the end of the 4-byte field. In function 0 the first field
            // begins at 4, so the value is starts[1] - 8. A call backwards wraps round in unsigned
            // arithmetic, which gives the two's complement form the instruction needs.
            put(text, callee - static_cast<std::uint32_t>(text.size() + 4), 4);
        }
        for (int r = 0; r < reads(f); ++r) {
            text.insert(text.end(), shape.wide ? std::initializer_list<std::uint8_t>{0x48, 0xb8}
                                               : std::initializer_list<std::uint8_t>{0xa1});
            // Taken after the opcode is written, because a relocation names the address field and
            // not the start of the instruction.
            relocated.push_back(textAddress + static_cast<std::uint32_t>(text.size()));
            const std::size_t slot = (f * 5 + static_cast<std::size_t>(r)) % dataSlots;
            // Bytes put in front of the slots change every one of these addresses, although the
            // code itself does not move.
            put(text, imageBase + dataAddress + shape.dataInserted + 4 * slot, width);
        }
        text.insert(text.end(), fillers[f].begin(), fillers[f].end());
        text.push_back(0xc3);
    }
    Bytes data(shape.dataInserted, 0x11);
    for (std::size_t slot = 0; slot < dataSlots; ++slot) put(data, slot * 1000, 4);
    // The relocation table: a block per 4 KiB page.
    Bytes reloc;
    // An ordered map, so that the blocks come out by rising page address. An entry has its type in
    // the top 4 bits, 3 for a 32-bit and 10 for a 64-bit address, and the offset in the page
    // below: address 0x1234 in a 32-bit file gives page 0x1000 and entry 0x3234.
    std::map<std::uint32_t, std::vector<std::uint16_t>> pages;
    for (std::uint32_t rva : relocated)
        pages[rva & ~0xfffu].push_back(static_cast<std::uint16_t>((shape.wide ? 10 : 3) << 12 | (rva & 0xfff)));
    for (auto& [page, entries] : pages) {
        // A zero entry is padding that the format ignores; it keeps the next block on a 4-byte
        // boundary.
        if (entries.size() % 2) entries.push_back(0);
        put(reloc, page, 4);
        // The block's size counts its own 8-byte header: 3 entries are padded to 4 and give 16.
        put(reloc, 8 + 2 * entries.size(), 4);
        for (std::uint16_t e : entries) put(reloc, e, 2);
    }
    // Headers, then each section at a multiple of 0x200.
    const std::size_t optionalSize = shape.wide ? 240 : 224;
    // DOS header, then 4 bytes of signature and 20 of file header, the optional header, and 40
    // bytes for each of the three sections.
    const std::size_t headers = 0x40 + 24 + optionalSize + 3 * 40;
    Bytes file(0x40, 0);
    file[0] = 'M';
    file[1] = 'Z';
    // The field at 0x3c says where the PE signature begins, here directly after the DOS header.
    putAt(file, 0x3c, 0x40, 4);
    file.insert(file.end(), {'P', 'E', 0, 0});
    put(file, shape.wide ? 0x8664 : 0x14c, 2);
    put(file, 3, 2);
    put(file, 0, 12);
    put(file, optionalSize, 2);
    put(file, 0x22, 2);
    const std::size_t optional = file.size();
    file.resize(optional + optionalSize, 0);
    putAt(file, optional, shape.wide ? 0x20b : 0x10b, 2);
    // The image base is 8 bytes at offset 24 in PE32+, but 4 bytes at offset 28 in PE32, which has
    // one more field before it.
    putAt(file, optional + (shape.wide ? 24 : 28), imageBase, shape.wide ? 8 : 4);
    putAt(file, optional + (shape.wide ? 108 : 92), 16, 4);
    // The base relocation table is entry 5 of the data directories, which are 8 bytes each:
    // address first, then size.
    putAt(file, optional + (shape.wide ? 112 : 96) + 5 * 8, relocAddress, 4);
    putAt(file, optional + (shape.wide ? 112 : 96) + 5 * 8 + 4, reloc.size(), 4);
    std::size_t raw = aligned(headers, 0x200);
    const struct {
        const char* name;
        std::uint32_t address;
        const Bytes& bytes;
        std::uint32_t flags;
    } sections[] = {{".text", textAddress, text, 0x60000020}, {".data", dataAddress, data, 0xc0000040},
                    {".reloc", relocAddress, reloc, 0x42000040}};
    std::vector<std::size_t> rawAt;
    for (const auto& s : sections) {
        Bytes header(8, 0);
        std::memcpy(header.data(), s.name, std::strlen(s.name));
        put(header, s.bytes.size(), 4);
        put(header, s.address, 4);
        // The size in memory is exact while the size in the file is rounded up to 0x200, so a
        // section's data may be followed by padding.
        put(header, aligned(s.bytes.size(), 0x200), 4);
        put(header, raw, 4);
        put(header, 0, 12);
        put(header, s.flags, 4);
        file.insert(file.end(), header.begin(), header.end());
        rawAt.push_back(raw);
        raw += aligned(s.bytes.size(), 0x200);
    }
    // The file ends exactly where the last section's padded data ends, so cutting a single byte
    // leaves that section reaching past the end.
    file.resize(raw, 0);
    for (std::size_t i = 0; i < 3; ++i) std::copy(sections[i].bytes.begin(), sections[i].bytes.end(), file.begin() + rawAt[i]);
    return file;
}

struct Pair {
    std::string name;
    Shape base;
    Shape target;
};

std::vector<Pair> pairs() {
    std::vector<Pair> all;
    for (bool wide : {false, true}) {
        const std::string bits = wide ? " (64-bit)" : " (32-bit)";
        // insertAt has no effect in the base itself, which inserts nothing; the shapes copied from
        // it put their change at function 20.
        const Shape base{.wide = wide, .insertAt = 20};
        Shape moved = base;
        moved.inserted = 37;
        Shape relocation = base;
        relocation.extraReference = true;
        Shape grown = base;
        grown.dataInserted = 24;
        all.push_back({"a reference into a moved block" + bits, base, moved});
        all.push_back({"a relocation added" + bits, base, relocation});
        all.push_back({"a section grown" + bits, base, grown});
    }
    return all;
}

// Hands out a buffer in sequence and returns 0 at its end, not nullopt. It keeps a reference, so
// the buffer has to outlive it.
class BytesSource final : public core::ByteSource {
public:
    explicit BytesSource(const Bytes& bytes) : bytes_(bytes) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        const std::size_t n = std::min(len, bytes_.size() - at_);
        if (n > 0) std::memcpy(buf, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const Bytes& bytes_;
    std::size_t at_ = 0;
};

// Ignores the offset and appends, so the collected bytes equal the target only if the writes come
// in order and without gaps.
class GrowingSink final : public core::ByteSink {
public:
    void writeAt(std::uint64_t, const std::uint8_t* data, std::size_t len) override {
        bytes.insert(bytes.end(), data, data + len);
    }
    Bytes bytes;
};

TEST(PeReferences, FindsTheCallsAndRelocatedAddresses) {
    for (bool wide : {false, true}) {
        Shape shape{.wide = wide, .insertAt = 20, .extraReference = true};
        const Bytes file = program(shape);
        const std::optional<core::PeReferences> references = core::findPeReferences(file);
        ASSERT_TRUE(references) << wide;
        EXPECT_EQ(references->wide, wide);
        // Three calls in each of 300 functions make 900. The absolute ones are one read per
        // function and the extra one in function 20, 301 in all.
        EXPECT_EQ(references->relative.size(), 3 * shape.functions) << wide;
        EXPECT_EQ(references->absolute.size(), shape.functions + 1) << wide;
        for (std::uint32_t target : references->absoluteTargets) EXPECT_GE(target, dataAddress);
    }
    EXPECT_FALSE(core::findPeReferences(Bytes(4096, 'M')));
    Bytes cut = program({});
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(core::findPeReferences(cut)) << "a section past the file's end";
}

TEST(PeReferences, ReferenceFormUndoesToTheFile) {
    for (const Pair& pair : pairs()) {
        const Bytes base = program(pair.base);
        const Bytes target = program(pair.target);
        const core::PeReferences baseReferences = core::findPeReferences(base).value();
        const core::PeReferences targetReferences = core::findPeReferences(target).value();
        const core::LabelTable baseLabels = core::sortedLabels(baseReferences);
        const Bytes baseForm = core::referenceForm(base, baseReferences, baseLabels);
        // The undo is given nothing but the form, so the form has to carry the labels and the
        // places of the references along with the file's bytes.
        EXPECT_EQ(core::fileFromReferenceForm(baseForm), base) << pair.name;
        const core::LabelTable labels = core::targetLabels(base, baseReferences, baseLabels, target, targetReferences);
        const Bytes targetForm = core::referenceForm(target, targetReferences, labels);
        EXPECT_EQ(core::fileFromReferenceForm(targetForm), target) << pair.name;
    }
}

// A damaged form does not undo, whatever part of it is damaged.
TEST(PeReferences, DamagedFormsDoNotUndo) {
    const Bytes file = program({});
    const core::PeReferences references = core::findPeReferences(file).value();
    const Bytes form = core::referenceForm(file, references, core::sortedLabels(references));
    Bytes indexPastTable = form;
    // The form keeps a reference at its place in the file but holds a label's index there;
    // 0xffffff is far beyond the labels of such a small program.
    putAt(indexPastTable, references.relative[5], 0xffffff, 4);
    Bytes cutTables = form;
    // Takes out the byte just before the last 32, so the end of the form stays whole while what
    // precedes it is one byte short.
    cutTables.erase(cutTables.end() - 33);
    Bytes moreLabels = form;
    // Puts 2^30 into the last eight bytes, a count that a form of this size cannot hold.
    putAt(moreLabels, moreLabels.size() - 8, 1u << 30, 8);
    Bytes headerGone = form;
    headerGone[0] = 'X';
    for (const Bytes* damaged : {&indexPastTable, &cutTables, &moreLabels, &headerGone})
        EXPECT_FALSE(core::fileFromReferenceForm(*damaged));
    EXPECT_FALSE(core::fileFromReferenceForm(Bytes(31, 0)));
}

// Match patches between the builds: the PE transform is taken where code moved, and every
// patch gives the new build back.
TEST(PeReferences, MatchPatchesBetweenBuilds) {
    for (const Pair& pair : pairs()) {
        const Bytes base = program(pair.base);
        const Bytes target = program(pair.target);
        const Bytes patch = core::makeMatchPatch(base, target);
        BytesSource source(patch);
        GrowingSink sink;
        EXPECT_EQ(core::applyMatchPatch(base, source, target.size(), sink), core::DecodeOutcome::done) << pair.name;
        EXPECT_EQ(sink.bytes, target) << pair.name;
        if (pair.target.inserted > 0) {
            EXPECT_EQ(patch[core::match_patch_format::transformAt], core::match_patch_format::peReferences) << pair.name;
            // Written without division: the match patch must be smaller than two thirds of what
            // makePatch gives for the same pair.
            EXPECT_LT(patch.size() * 3, core::makePatch(base, target).size() * 2) << pair.name << ": " << patch.size();
        }
        // The patch needs its base: made over the reference form, it refuses a base that is
        // no program.
        if (patch[core::match_patch_format::transformAt] == core::match_patch_format::peReferences) {
            BytesSource again(patch);
            GrowingSink ignored;
            EXPECT_EQ(core::applyMatchPatch(Bytes(base.size(), 0), again, target.size(), ignored),
                      core::DecodeOutcome::corrupt) << pair.name;
        }
    }
}

}  // namespace
