#pragma once
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace publish {

struct ReleaseOptions {
    std::filesystem::path releaseDir;
    std::filesystem::path outDir;
    std::filesystem::path keyFile;
    std::vector<std::string> mirrors;
};

// Writes the served folder of a release: every file flat under its lower-case name, the
// signed update list and the signed mirror list. The folder is made beside OUT_DIR and
// takes its place only when complete, so OUT_DIR is never half-written. Throws
// PublishError with every reason the release cannot be published.
void publishRelease(const ReleaseOptions& options, std::ostream& out);

}  // namespace publish
