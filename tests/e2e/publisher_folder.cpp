/*
 * Runs a copied command-line publisher in its own temporary folder and captures what it prints.
 * The constructor makes a key file first, because the default release and both signature helpers
 * read it later. Commands pass through publish to runConsole, which joins the arguments into one
 * command line, drains the output pipe and then collects the exit code. A non-zero exit code is
 * handed back in the result, except by keygen, which throws. The signature helpers sign in this
 * process, with the key read back from that file.
 */
#include "publisher_folder.h"

#include "process_start.h"
#include "core/ed25519.h"
#include "core/release_manifest.h"
#include "winui/text.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace e2e {

namespace {

std::wstring commandLine(const std::filesystem::path& executable, const std::vector<std::wstring>& arguments) {
    std::wstring line = L"\"" + executable.wstring() + L"\"";
    for (const std::wstring& argument : arguments) {
        // Plain quotes suffice only under this check: a quote inside would end the argument early,
        // and a final backslash would escape the closing quote and join the next argument to this
        // one.
        if (argument.find(L'"') != std::wstring::npos || argument.ends_with(L'\\'))
            throw std::invalid_argument("an argument that needs more than quotes");
        line += L" \"" + argument + L"\"";
    }
    return line;
}

std::string withoutLineBreak(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

ConsoleRun runConsole(const std::filesystem::path& executable, const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& workingFolder, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) throw std::runtime_error("no pipe for the output");
    // Both pipe ends were created inheritable. The child needs only the write end, so the read end
    // is taken out of inheritance and stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine(executable, arguments);
    // No console: its output goes to the pipe alone, and Wine starts no console host for it.
    const BOOL started =
        startProcess(executable.c_str(), line, TRUE, DETACHED_PROCESS, workingFolder.c_str(), startup, process);
    // Saved at once, since the CloseHandle calls below may replace the last error.
    const DWORD startError = GetLastError();
    // Only the child holds the write end now, so the reads below end when it does.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start " + executable.string() + ", error " + std::to_string(startError));
    }
    CloseHandle(process.hThread);
    ConsoleRun run;
    char block[4096];
    // Output is read before the wait for the exit: a child that fills the pipe blocks until
    // someone reads, so waiting first could leave both sides stuck.
    DWORD got = 0;
    while (ReadFile(readEnd, block, sizeof block, &got, nullptr) && got > 0) run.output.append(block, got);
    CloseHandle(readEnd);
    const bool ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    if (!ended) throw std::runtime_error(executable.string() + " did not end: " + run.output);
    return run;
}

// The base class has already made the folder and copied the executable, which keygen needs to run.
PublisherFolder::PublisherFolder() : ProgramFolder(builtPublisher()) { publicKeyLine_ = keygen(keyFile()); }

std::string PublisherFolder::keygen(const std::filesystem::path& keyFile, bool root) const {
    const ConsoleRun made = root ? publish({L"keygen", L"--root", keyFile.wstring()}) : publish({L"keygen", keyFile.wstring()});
    const std::string line = withoutLineBreak(made.output);
    if (made.exitCode != 0 || !line.starts_with(root ? "RootKey=" : "PublicKey="))
        throw std::runtime_error("publish keygen failed: " + made.output);
    return line;
}

void PublisherFolder::addToRelease(const std::filesystem::path& relative, const std::string& bytes) const {
    std::ofstream(prepare(L"release" / relative), std::ios::binary) << bytes;
}

ConsoleRun PublisherFolder::release(const std::filesystem::path& outDir, const std::vector<std::string>& mirrors,
                                    const std::vector<std::wstring>& options) const {
    return releaseSignedWith(keyFile(), outDir, mirrors, options);
}

ConsoleRun PublisherFolder::releaseSignedWith(const std::filesystem::path& keyFile, const std::filesystem::path& outDir,
                                              const std::vector<std::string>& mirrors,
                                              const std::vector<std::wstring>& options) const {
    std::vector<std::wstring> arguments{L"release", (path() / L"release").wstring(), outDir.wstring(), L"--key",
                                        keyFile.wstring()};
    // The options go ahead of "--mirror" because the mirrors follow it as a plain list up to the
    // end of the line: two mirrors give "--mirror A B", not a repeated switch.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(L"--mirror");
    for (const std::string& mirror : mirrors) arguments.push_back(winui::wideFromAnsi(mirror));
    return publish(arguments);
}

core::Ed25519KeyPair PublisherFolder::key() const {
    std::ifstream file(keyFile(), std::ios::binary);
    const std::string keyText(std::istreambuf_iterator<char>(file), {});
    const core::Base64Read<core::Ed25519Seed> seed = core::seedFromKeyFile(keyText);
    if (!seed.value) throw std::runtime_error("the key file of publish keygen does not read back");
    return core::ed25519KeyPair(*seed.value);
}

std::string PublisherFolder::signatureFile(const std::string& list) const {
    return core::base64Encode(core::ed25519Sign(key(), list)) + "\r\n";
}

std::string PublisherFolder::manifestSignatureFile(const std::string& manifest) const {
    // Signed through signReleaseManifest, whereas signatureFile signs the bytes of its list
    // directly; the two helpers are not interchangeable.
    return core::base64Encode(core::signReleaseManifest(key(), manifest)) + "\r\n";
}

ConsoleRun PublisherFolder::publish(const std::vector<std::wstring>& arguments) const {
    return runConsole(executable(), arguments, path());
}

std::string noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The same seed gives the same bytes on every run, so tests can compare files against a fresh
    // call. The multiplier is odd, so different 32-bit seeds start from different states; each
    // byte is then the top eight bits of the state after three xor-shift steps.
    std::uint32_t state = 2463534242u ^ (seed * 2654435761u);
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Byte order puts capitals before small letters, hence "Skins" before "data.bin". A new entry must
// keep that order.
const std::vector<ReleaseFile> kRelease = {
    {"Skins\\Blue.BMP", "blue.bmp", noise(2000, 1)},
    {"data.bin", "data.bin", noise(3000, 2)},
    {"readme.txt", "readme.txt", "version 2\r\n"},
};

}  // namespace e2e
