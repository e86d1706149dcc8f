#pragma once
#include <optional>
#include <string>

// What the start probe wrote into "started.txt" in FOLDER (ending in "\"), once it is there
// to read. The probe writes it beside and renames it, and the rename holds the new name
// open for a moment (on Windows as under Wine): an open then meets a sharing violation,
// which means "not yet" like a missing file.
std::optional<std::string> probeReport(const std::string& folder);
