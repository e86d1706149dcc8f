#pragma once
#include "program_folder.h"

#include "core/ed25519.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// `size` bytes that differ from one `seed` to the next and do not compress, so that a
// release of them is fetched as plain files even where compressed ones are published.
std::string noise(std::size_t size, unsigned seed);

// A file of a test release.
struct ReleaseFile {
    const char* path;    // in the release and in the program folder
    const char* served;  // in the flat served folder and in the updater's log
    std::string bytes;
};

// A small release of three files, in the order of its update list: publish lists a release
// in the byte order of its paths.
extern const std::vector<ReleaseFile> kRelease;

// How a console program ended, and what it wrote to its two output streams together.
struct ConsoleRun {
    DWORD exitCode = 0;
    std::string output;
};

// Runs a console program to its end in `workingFolder`; throws when it cannot start or is
// still running after `timeoutMs`. No argument may hold a quote or end with a backslash.
ConsoleRun runConsole(const std::filesystem::path& executable, const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& workingFolder, DWORD timeoutMs = 30000);

// A publisher's folder: a copy of the built publish.exe, the signing key it made, and a
// release folder laid out as the program folder should end up.
class PublisherFolder : public ProgramFolder {
public:
    // Makes the key with "publish keygen"; throws when that fails.
    PublisherFolder();

    // The line keygen printed for the updater's configuration: "PublicKey=...".
    const std::string& publicKeyLine() const { return publicKeyLine_; }
    std::filesystem::path keyFile() const { return path() / L"签名 key.txt"; }

    void addToRelease(const std::filesystem::path& relative, const std::string& bytes) const;
    // "publish release" of the release folder into `outDir`, naming these mirrors, with
    // any further options ("--release", "--expires").
    ConsoleRun release(const std::filesystem::path& outDir, const std::vector<std::string>& mirrors,
                       const std::vector<std::wstring>& options = {}) const;
    // The same, signed with another key file.
    ConsoleRun releaseSignedWith(const std::filesystem::path& keyFile, const std::filesystem::path& outDir,
                                 const std::vector<std::string>& mirrors,
                                 const std::vector<std::wstring>& options = {}) const;
    // Makes a key file with "publish keygen" (with "--root" for a root key) and returns the
    // line it printed, "PublicKey=..." or "RootKey=...".
    std::string keygen(const std::filesystem::path& keyFile, bool root = false) const;
    // Any other command of publish.exe.
    ConsoleRun publish(const std::vector<std::wstring>& arguments) const;
    // A ".sig" file as "publish release" writes it, over `list` with this folder's key: for
    // a list that publish would never make.
    std::string signatureFile(const std::string& list) const;
    // The ".sig" file of a release manifest, as "publish release" writes it.
    std::string manifestSignatureFile(const std::string& manifest) const;

private:
    core::Ed25519KeyPair key() const;

    std::string publicKeyLine_;
};

}  // namespace e2e
