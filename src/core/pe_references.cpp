/*
 * Rewrites a PE image so that its references hold indices into a table of targets instead of
 * addresses, and turns that form back into the image. The search takes the relocated pointers
 * first, then the call and jump operands in code that do not overlap them. The form is the image
 * with indices written over those operands, followed by the places, the table and a trailer of
 * fixed size. The way back starts at the trailer and reads the tables in the order they were
 * written. It takes the pointer width, image base and section addresses from the headers inside
 * the form, so these must come through unchanged.
 */
#include "core/pe_references.h"

#include "core/little_endian.h"

#include <algorithm>
#include <array>

namespace core {
namespace {

struct Section {
    std::uint32_t address = 0;  // RVA
    std::uint32_t virtualSize = 0;
    std::uint32_t rawAt = 0;
    std::uint32_t rawSize = 0;
    bool code = false;

    // The bytes of the file that are the section's in memory.
    std::uint32_t mappedSize() const { return virtualSize == 0 ? rawSize : std::min(rawSize, virtualSize); }
    // The larger of the two sizes, so that a target in a part of the section the file does not
    // hold still counts as inside it.
    std::uint32_t memorySize() const { return std::max(virtualSize, rawSize); }
};

struct Layout {
    std::vector<Section> sections;
    std::uint64_t imageBase = 0;
    bool wide = false;
    std::uint32_t relocationsAt = 0;  // RVA
    std::uint32_t relocationsSize = 0;
};

std::uint64_t u64At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint64_t{u32At(bytes, at)} | std::uint64_t{u32At(bytes, at + 4)} << 32;
}

// Either flag makes a section one that is searched for operands and that a call may point into.
constexpr std::uint32_t codeFlag = 0x20;
constexpr std::uint32_t executeFlag = 0x20000000;

// Reads the few header fields the transform needs, and checks each size before the fields it
// covers. Offsets are kept in 64 bits because sums of 32-bit header fields could wrap.
std::optional<Layout> layoutOf(std::span<const std::uint8_t> file) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
    const std::uint64_t pe = u32At(file, 0x3c);
    // The 24 bytes are the 4 of the signature and the 20 of the COFF header read below.
    if (pe + 24 > file.size() || u32At(file, pe) != 0x00004550) return std::nullopt;
    const std::uint64_t coff = pe + 4;
    const std::uint32_t sectionCount = u16At(file, coff + 2);
    const std::uint32_t optionalSize = u16At(file, coff + 16);
    const std::uint64_t optional = coff + 20;
    if (optional + optionalSize > file.size() || optionalSize < 2) return std::nullopt;
    Layout layout;
    const std::uint16_t magic = u16At(file, optional);
    if (magic != 0x10b && magic != 0x20b) return std::nullopt;
    layout.wide = magic == 0x20b;
    // The directories come right after their count, so once their start is known to lie inside the
    // optional header, the image base and the count can be read too.
    const std::uint64_t directories = optional + (layout.wide ? 112 : 96);
    if (directories > optional + optionalSize) return std::nullopt;
    layout.imageBase = layout.wide ? u64At(file, optional + 24) : u32At(file, optional + 28);
    const std::uint32_t directoryCount = u32At(file, optional + (layout.wide ? 108 : 92));
    // Directory 5 holds the base relocations. Both the count and the header's size must reach it;
    // otherwise address and size stay 0 and no absolute references are found.
    if (directoryCount > 5 && directories + 6 * 8 <= optional + optionalSize) {
        layout.relocationsAt = u32At(file, directories + 5 * 8);
        layout.relocationsSize = u32At(file, directories + 5 * 8 + 4);
    }
    const std::uint64_t table = optional + optionalSize;
    if (table + 40ull * sectionCount > file.size()) return std::nullopt;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = table + 40ull * i;
        const Section section{.address = u32At(file, at + 12), .virtualSize = u32At(file, at + 8),
                              .rawAt = u32At(file, at + 20), .rawSize = u32At(file, at + 16),
                              .code = (u32At(file, at + 36) & (codeFlag | executeFlag)) != 0};
        // A section without bytes in the file, such as one for uninitialised data, may carry any
        // file position, so only the others are checked.
        if (section.rawSize > 0 && std::uint64_t{section.rawAt} + section.rawSize > file.size()) return std::nullopt;
        layout.sections.push_back(section);
    }
    return layout;
}

// The RVA of a file offset, when a section maps `len` bytes from there.
std::optional<std::uint32_t> addressOf(const Layout& layout, std::uint64_t offset, std::uint32_t len) {
    for (const Section& s : layout.sections)
        if (offset >= s.rawAt && offset + len <= std::uint64_t{s.rawAt} + s.mappedSize())
            return static_cast<std::uint32_t>(s.address + (offset - s.rawAt));
    return std::nullopt;
}

// The file offset of an RVA, when one section holds all `len` bytes in the file. With a section at
// RVA 0x1000 and file offset 0x400, 0x1010 gives 0x410. A range that crosses sections or runs past
// the bytes in the file gives nothing.
std::optional<std::uint64_t> offsetOf(const Layout& layout, std::uint64_t address, std::uint64_t len) {
    for (const Section& s : layout.sections)
        if (address >= s.address && address + len <= std::uint64_t{s.address} + s.mappedSize())
            return s.rawAt + (address - s.address);
    return std::nullopt;
}

bool inCode(const Layout& layout, std::uint32_t address) {
    return std::ranges::any_of(layout.sections, [&](const Section& s) {
        // Subtracting after the first comparison cannot wrap, while address plus size could pass
        // 32 bits.
        return s.code && address >= s.address && address - s.address < s.memorySize();
    });
}

// `at` is the operand's offset in the file, `target` the RVA it points at.
struct Found {
    std::uint32_t at;
    std::uint32_t target;
};

// Finds the pointers named by the relocation table, which is a run of blocks: a page RVA and a
// block size, then 16-bit entries with the type in the top 4 bits and the offset in the page in
// the low 12. In a 32-bit image, page 0x5000 with entry 0x3014 names the pointer at RVA 0x5014.
std::vector<Found> absoluteReferences(std::span<const std::uint8_t> file, const Layout& layout) {
    std::vector<Found> found;
    const std::uint32_t width = layout.wide ? 8 : 4;
    const std::optional<std::uint64_t> start = offsetOf(layout, layout.relocationsAt, layout.relocationsSize);
    if (!start || layout.relocationsSize == 0) return found;
    const std::uint64_t end = *start + layout.relocationsSize;
    for (std::uint64_t block = *start; block + 8 <= end;) {
        const std::uint32_t page = u32At(file, block);
        const std::uint32_t blockSize = u32At(file, block + 4);
        // A block size of 0 would keep the loop in place for ever. The walk ends here and keeps
        // what it has found.
        if (blockSize < 8 || block + blockSize > end) break;
        for (std::uint64_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2) {
            const std::uint16_t word = u16At(file, entry);
            const unsigned type = word >> 12;
            // Type 10 is a full 64-bit pointer and type 3 a 32-bit one; other entries, such as the
            // padding at a block's end, are passed over.
            if (type != (layout.wide ? 10u : 3u)) continue;
            const std::optional<std::uint64_t> at = offsetOf(layout, std::uint64_t{page} + (word & 0xfff), width);
            if (!at) continue;
            const std::uint64_t value = layout.wide ? u64At(file, *at) : u32At(file, *at);
            // The target must fit in 32 bits as an RVA: 0x401000 with image base 0x400000 gives
            // 0x1000. A pointer below the base, or 4 GiB or more above it, keeps its bytes.
            if (value < layout.imageBase || value - layout.imageBase > 0xffffffffu) continue;
            found.push_back({static_cast<std::uint32_t>(*at), static_cast<std::uint32_t>(value - layout.imageBase)});
        }
        block += blockSize;
    }
    // Blocks may come in any order, but the filter below looks only at the last place kept, and
    // putPlaces needs ascending places.
    std::ranges::sort(found, {}, &Found::at);
    // Overlapping places (a table that names one twice) count once.
    std::vector<Found> apart;
    // With a width of 4, places 100, 102 and 104 leave 100 and 104.
    for (const Found& f : found)
        if (apart.empty() || f.at >= apart.back().at + width) apart.push_back(f);
    return apart;
}

// Looks for opcode bytes without decoding instructions, so data that looks like a call can match
// too. The way back computes the operand from the target in either case, whether or not it was an
// instruction.
std::vector<Found> relativeReferences(std::span<const std::uint8_t> file, const Layout& layout,
                                      const std::vector<Found>& absolute, std::uint32_t width) {
    std::vector<Found> found;
    std::vector<bool> taken(file.size());
    // Bytes of absolute pointers are marked so that no relative operand overlaps one; two indices
    // written over shared bytes would spoil each other.
    for (const Found& f : absolute) std::fill_n(taken.begin() + f.at, width, true);
    for (const Section& s : layout.sections) {
        if (!s.code) continue;
        const std::uint64_t end = std::uint64_t{s.rawAt} + s.mappedSize();
        for (std::uint64_t i = s.rawAt; i < end;) {
            std::uint64_t operand = 0;
            // 0xe8 is a call and 0xe9 a jump; 0x0f followed by 0x80 to 0x8f is a conditional jump.
            // All of them take a 32-bit distance.
            if (file[i] == 0xe8 || file[i] == 0xe9) {
                operand = i + 1;
            } else if (file[i] == 0x0f && i + 1 < end && (file[i + 1] & 0xf0) == 0x80) {
                operand = i + 2;
            } else {
                ++i;
                continue;
            }
            if (operand + 4 > end || std::any_of(taken.begin() + operand, taken.begin() + operand + 4, [](bool t) { return t; })) {
                // Only one byte on, since the very next byte may be the opcode of a real
                // reference.
                ++i;
                continue;
            }
            // The distance counts from the end of the operand in memory. In a section at RVA
            // 0x1000 and file offset 0x400, an operand at 0x501 gives 0x1105; the distance
            // 0xfffffffb then wraps to the target 0x1100.
            const std::uint32_t next = static_cast<std::uint32_t>(s.address + (operand + 4 - s.rawAt));
            const std::uint32_t target = next + u32At(file, operand);
            // A target outside the code marks a chance match, which is left as it is.
            if (!inCode(layout, target)) {
                ++i;
                continue;
            }
            found.push_back({static_cast<std::uint32_t>(operand), target});
            // Going on after the operand keeps its own bytes from being taken for another opcode,
            // so operands in a section stay apart.
            i = operand + 4;
        }
    }
    // The section table need not follow the order of the file, and putPlaces relies on ascending
    // places.
    std::ranges::sort(found, {}, &Found::at);
    return found;
}

// Seven bits to a byte, lowest first, with the top bit set on every byte but the last: 300 becomes
// 0xac 0x02.
void putNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes each place as the gap from the end of the operand before: 16, 20 and 30 with a width of 4
// become 16, 0 and 6. The places must ascend without overlapping, or the subtraction wraps.
void putPlaces(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& places, std::uint32_t width) {
    std::uint64_t end = 0;
    for (std::uint32_t at : places) {
        putNumber(out, at - end);
        end = std::uint64_t{at} + width;
    }
}

void writeU32(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Four 64-bit numbers: the image's size and the counts of relative places, absolute places and
// labels. They stand at the end with a fixed width because the tables before them vary in length.
constexpr std::size_t trailerSize = 32;

// Reads the tables after the image; every failure makes the form one that does not undo.
class TableReader {
public:
    explicit TableReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Undoes putNumber. Gives nothing when the bytes run out in the middle of a number, or when
    // ten bytes pass without a last one.
    std::optional<std::uint64_t> number() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
            const std::uint8_t b = bytes_[at_++];
            value |= std::uint64_t{b & 0x7fu} << shift;
            if ((b & 0x80) == 0) return value;
        }
        return std::nullopt;
    }

    // Places of `count` operands of `width` bytes, ascending and apart, inside `limit`.
    std::optional<std::vector<std::uint64_t>> places(std::uint64_t count, std::uint32_t width, std::uint64_t limit) {
        std::vector<std::uint64_t> out;
        std::uint64_t end = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::optional<std::uint64_t> gap = number();
            // `end` never passes `limit`, so these subtractions cannot wrap; adding a gap read
            // from the form to `end` could.
            if (!gap || *gap > limit - end || limit - end - *gap < width) return std::nullopt;
            out.push_back(end + *gap);
            end = out.back() + width;
        }
        return out;
    }

    bool ended() const { return at_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PeReferences> findPeReferences(std::span<const std::uint8_t> file) {
    // Places are kept as 32-bit file offsets.
    if (file.size() > 0xffffffffu) return std::nullopt;
    const std::optional<Layout> layout = layoutOf(file);
    // Nothing means the headers could not be read; a readable image without references gives empty
    // lists.
    if (!layout) return std::nullopt;
    const std::uint32_t width = layout->wide ? 8 : 4;
    const std::vector<Found> absolute = absoluteReferences(file, *layout);
    const std::vector<Found> relative = relativeReferences(file, *layout, absolute, width);
    PeReferences references;
    references.wide = layout->wide;
    for (const Found& f : relative) {
        references.relative.push_back(f.at);
        references.relativeTargets.push_back(f.target);
    }
    for (const Found& f : absolute) {
        references.absolute.push_back(f.at);
        references.absoluteTargets.push_back(f.target);
    }
    return references;
}

// Numbers the distinct targets in ascending order: relative targets 0x2000 and 0x1000 with an
// absolute 0x2000 give 0x1000 index 0 and 0x2000 index 1.
LabelTable sortedLabels(const PeReferences& references) {
    LabelTable labels;
    labels.addresses = references.relativeTargets;
    labels.addresses.insert(labels.addresses.end(), references.absoluteTargets.begin(), references.absoluteTargets.end());
    std::ranges::sort(labels.addresses);
    labels.addresses.erase(std::unique(labels.addresses.begin(), labels.addresses.end()), labels.addresses.end());
    for (std::size_t i = 0; i < labels.addresses.size(); ++i)
        labels.indexOf.emplace(labels.addresses[i], static_cast<std::uint32_t>(i));
    return labels;
}

// Every target in `references` needs an index in `labels`, and `addresses` must hold that target
// at that index, since only `addresses` goes into the form. The table may be in any order and may
// hold entries no reference uses.
std::vector<std::uint8_t> referenceForm(std::span<const std::uint8_t> file, const PeReferences& references,
                                        const LabelTable& labels) {
    std::vector<std::uint8_t> form(file.begin(), file.end());
    const std::uint32_t width = references.wide ? 8 : 4;
    for (std::size_t i = 0; i < references.relative.size(); ++i)
        writeU32(form, references.relative[i], labels.indexOf.at(references.relativeTargets[i]));
    for (std::size_t i = 0; i < references.absolute.size(); ++i) {
        writeU32(form, references.absolute[i], labels.indexOf.at(references.absoluteTargets[i]));
        // An index takes only the lower half of a wide pointer; the upper half is cleared, and the
        // way back insists on finding it zero.
        if (references.wide) writeU32(form, references.absolute[i] + 4, 0);
    }
    putPlaces(form, references.relative, 4);
    putPlaces(form, references.absolute, width);
    // The table as differences from the entry before: where code moved, runs of equal ones.
    std::uint32_t last = 0;
    for (std::uint32_t address : labels.addresses) {
        // The sign goes into the lowest bit, so small steps either way stay short: 16 is written
        // as 32 and -3 as 7. A step too large for the signed type wraps, and the 32-bit sum on the
        // way back wraps to the same address. Negation is done in 64 bits because the smallest
        // 32-bit value has no positive counterpart.
        const auto difference = static_cast<std::int32_t>(address - last);
        putNumber(form, difference < 0 ? (std::uint64_t(-std::int64_t{difference}) << 1) | 1
                                       : std::uint64_t(difference) << 1);
        last = address;
    }
    // fileFromReferenceForm reads these four by position, so their order and trailerSize must
    // change together with it.
    putU64(form, file.size());
    putU64(form, references.relative.size());
    putU64(form, references.absolute.size());
    putU64(form, labels.addresses.size());
    return form;
}

// Undoes referenceForm, and gives nothing when the trailer, the tables, the headers or an index do
// not fit together.
std::optional<std::vector<std::uint8_t>> fileFromReferenceForm(std::span<const std::uint8_t> form) {
    if (form.size() < trailerSize) return std::nullopt;
    const std::size_t tables = form.size() - trailerSize;
    const std::uint64_t fileSize = u64At(form, tables);
    const std::uint64_t relativeCount = u64At(form, tables + 8);
    const std::uint64_t absoluteCount = u64At(form, tables + 16);
    const std::uint64_t labelCount = u64At(form, tables + 24);
    // Each entry of the tables takes a byte at least.
    if (fileSize > tables || relativeCount > tables || absoluteCount > tables || labelCount > tables) return std::nullopt;
    std::vector<std::uint8_t> file(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(fileSize));
    // The operands in this copy still hold indices here; only the headers are read from it.
    const std::optional<Layout> layout = layoutOf(file);
    if (!layout) return std::nullopt;
    const std::uint32_t width = layout->wide ? 8 : 4;
    // The reader only moves forward, so relative places, absolute places and labels must be read
    // in the order referenceForm wrote them.
    TableReader reader(form.subspan(fileSize, tables - fileSize));
    const auto relative = reader.places(relativeCount, 4, fileSize);
    const auto absolute = reader.places(absoluteCount, width, fileSize);
    if (!relative || !absolute) return std::nullopt;
    std::vector<std::uint32_t> labels;
    std::uint32_t last = 0;
    for (std::uint64_t i = 0; i < labelCount; ++i) {
        const std::optional<std::uint64_t> code = reader.number();
        if (!code || (*code >> 1) > 0xffffffffu) return std::nullopt;
        const auto distance = static_cast<std::uint32_t>(*code >> 1);
        // Unsigned arithmetic wraps as it did when the difference was taken, so a table that steps
        // down is rebuilt as well.
        last = (*code & 1) ? last - distance : last + distance;
        labels.push_back(last);
    }
    // Bytes left over mean that the counts in the trailer do not match the tables.
    if (!reader.ended()) return std::nullopt;
    for (std::uint64_t at : *relative) {
        const std::uint32_t index = u32At(file, at);
        // The distance depends on where the operand sits in memory, so a place that no section
        // maps cannot be undone.
        const std::optional<std::uint32_t> address = addressOf(*layout, at, 4);
        if (index >= labels.size() || !address) return std::nullopt;
        // With the label 0x1100 and the operand at RVA 0x1101, this writes 0x1100 - 0x1105 =
        // 0xfffffffb, the distance the search started from.
        writeU32(file, at, labels[index] - (*address + 4));
    }
    for (std::uint64_t at : *absolute) {
        const std::uint32_t index = u32At(file, at);
        if (index >= labels.size() || (layout->wide && u32At(file, at + 4) != 0)) return std::nullopt;
        // Puts the image base back: 0x140000000 and the label 0x1000 give 0x140001000. A 32-bit
        // image stores only the lower half.
        const std::uint64_t value = layout->imageBase + labels[index];
        writeU32(file, at, static_cast<std::uint32_t>(value));
        if (layout->wide) writeU32(file, at + 4, static_cast<std::uint32_t>(value >> 32));
    }
    return file;
}

}  // namespace core
