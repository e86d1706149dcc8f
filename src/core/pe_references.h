#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

// The references a Windows program (PE file, 32- or 64-bit) holds, and a form of the file
// in which they no longer change when code moves. A small change early in a program moves
// everything after it, and every call, jump and address that crosses the change gets new
// bytes. In the reference form each such operand holds instead the index of its target in a
// table of targets (appended, with the references' places): an index that stays the same
// when the encoder gives a moved target its old index, so only the table's entries change.
//
// The references are found as follows, the same on both sides:
// - absolute addresses: every 32-bit (HIGHLOW) and 64-bit (DIR64) place the base
//   relocation table names, whose address lies at most 4 GiB above the image base;
// - relative ones: in sections of code, each call (E8), jump (E9) and conditional jump
//   (0F 80-8F) whose 32-bit displacement leads into a section of code, found by a scan from
//   the section's start that goes on after the operand of each one found, and never takes
//   an operand that overlaps an absolute address. A byte that only looks like an opcode is
//   taken too: it is undone exactly all the same.
namespace core {

struct PeReferences {
    std::vector<std::uint32_t> relative;  // file offsets of 32-bit displacements, ascending
    std::vector<std::uint32_t> absolute;  // file offsets of absolute addresses, ascending
    std::vector<std::uint32_t> relativeTargets;  // the address (RVA) each leads to
    std::vector<std::uint32_t> absoluteTargets;
    bool wide = false;  // a 64-bit program: absolute addresses of 8 bytes
};

// Nothing when the file is not a PE file whose headers and sections read whole.
std::optional<PeReferences> findPeReferences(std::span<const std::uint8_t> file);

// The table of targets: their addresses in index order, and each target's index. Entries
// nothing points at may lie between, as the encoder fills them.
struct LabelTable {
    std::vector<std::uint32_t> addresses;
    std::unordered_map<std::uint32_t, std::uint32_t> indexOf;
};

// The base's table: the sorted, distinct targets of all references.
LabelTable sortedLabels(const PeReferences& references);

// The file in its reference form, each reference's operand the index of its target in
// `labels`, which holds every target.
std::vector<std::uint8_t> referenceForm(std::span<const std::uint8_t> file, const PeReferences& references,
                                        const LabelTable& labels);

// The file back from its reference form; nothing when the form does not undo (a table
// that does not parse, an index past the table, a place outside the file's sections).
std::optional<std::vector<std::uint8_t>> fileFromReferenceForm(std::span<const std::uint8_t> form);

}  // namespace core
