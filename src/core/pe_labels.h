#pragma once
#include "core/pe_references.h"

#include <cstdint>
#include <span>

// The patch maker's half of the PE transform: the table of targets of a new build, in an
// order that gives each target the index its counterpart has in the base's table, so that
// the references to it keep their bytes in the reference form.
namespace core {

// A target of the new build is the counterpart of the base's target most of its references
// point at, where a reference's counterpart is found by the bytes that follow it (the code
// after a call is the same in both builds, wherever it moved). Targets without one get
// indices after the base's; an index no target of the new build takes holds the base's
// entry moved as the one before it moved, so that the table's differences stay the same.
LabelTable targetLabels(std::span<const std::uint8_t> base, const PeReferences& baseReferences,
                        const LabelTable& baseLabels, std::span<const std::uint8_t> target,
                        const PeReferences& targetReferences);

}  // namespace core
