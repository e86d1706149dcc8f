/*
 * Turns the tool's arguments into calls of the functions that do the work, and their outcome into
 * an exit status. runPublish splits the arguments into a CommandLine, picks the command by the
 * first positional argument and hands the line to that command's function. A command checks the
 * argument count and option names and reads its values before it touches a file. Faults leave as
 * exceptions: a UsageError prints the usage and gives 2, the others give 1.
 */
#include "publish/commands.h"

#include "core/base64.h"
#include "core/health_check.h"
#include "publish/config_command.h"
#include "publish/folder_tree.h"
#include "publish/host_text.h"
#include "publish/key_file.h"
#include "publish/keys_files.h"
#include "publish/manifest_file.h"
#include "publish/publish_error.h"
#include "publish/refresh_command.h"
#include "publish/release_command.h"
#include "publish/status_command.h"
#include "publish/utf8_paths.h"
#include "publish/verify_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

namespace publish {

namespace {

// Each command's usage lines: `publish help COMMAND` prints one entry, a usage error all.
struct CommandUsage {
    // The word help compares its argument with. The dispatch in runPublish names the commands
    // separately, so a new command needs an entry in both places.
    const char* command;
    const char* lines;
};

// The order here is the order of the full usage. The texts carry their own indentation and line
// ends, since they are printed as they are.
constexpr CommandUsage usages[] = {
    {"keygen", "  publish keygen [--root] KEYFILE\n"},
    {"pubkey", "  publish pubkey [--root] KEYFILE\n"},
    {"keys", "  publish keys OUT_DIR --root ROOT_KEYFILE --release-key KEY... [--new-root NEW_ROOT_KEYFILE]\n"},
    {"release",
     "  publish release RELEASE_DIR OUT_DIR --key KEYFILE --mirror URL... [--release N]\n"
     "                  [--expires DATE|DAYS | --no-expiry] [--rollout PERCENT] [--dry-run]\n"
     "                  [--history HISTORY_DIR] [--force] [--root-key ROOT_KEY]\n"},
    {"refresh", "  publish refresh OUT_DIR --key KEYFILE [--expires DATE|DAYS | --no-expiry] [--rollout PERCENT]\n"
     "                  [--force] [--root-key ROOT_KEY]\n"},
    {"verify", "  publish verify OUT_DIR (--public-key KEY | --root-key ROOT_KEY [--trusted-version N])\n"},
    {"status", "  publish status OUT_DIR\n"},
    {"config",
     "  publish config OUT_DIR --server-url URL [--root-key [ROOT_KEY] | --public-key [KEY]]\n"
     "                  [--process-name NAME [--restart-main-program] [--health-check SECONDS]]\n"
     "                  [--silent] [--zip-file-name NAME]\n"},
    {"help", "  publish help [COMMAND]\n"},
};

void printUsage(std::ostream& out) {
    out << "usage:\n";
    for (const CommandUsage& usage : usages) out << usage.lines;
}

// A command line that does not fit the tool. It is no std::exception, so only its own handler in
// runPublish takes it.
struct UsageError {
    std::string what;
};

// Positional arguments and options; an option takes the values that follow it up to the
// next option.
struct CommandLine {
    // The command itself is element 0, so operands start at 1 and the count given to expect
    // includes the command.
    std::vector<std::string> positional;
    // One entry for each time an option appears, in the order given; repeats are merged only when
    // values reads them.
    std::vector<std::pair<std::string, std::vector<std::string>>> options;

    // Nothing here knows which options take values, so whatever follows an option belongs to it
    // and operands must come before the first one. "release in out --key k --dry-run" gives the
    // positional arguments release, in and out, then --key with k and --dry-run with no value. A
    // value that starts with "--" would itself be read as an option.
    explicit CommandLine(const std::vector<std::string>& arguments) {
        for (const std::string& argument : arguments) {
            if (argument.starts_with("--")) {
                options.push_back({argument, {}});
            } else if (options.empty()) {
                positional.push_back(argument);
            } else {
                options.back().second.push_back(argument);
            }
        }
    }

    // Names positional[0] in its message, so the line must hold a command; runPublish calls a
    // command only when there is one. Option names are checked here, but whether an option is
    // present and how many values it has is left to single, flag and the other readers.
    void expect(std::size_t count, const std::vector<std::string>& known) const {
        if (positional.size() != count) throw UsageError{"wrong number of arguments for " + positional[0]};
        for (const auto& [name, values] : options) {
            if (std::find(known.begin(), known.end(), name) == known.end()) throw UsageError{"unknown option " + name};
        }
    }

    // "--mirror A B --mirror C" gives A, B, C, the same as one --mirror with three values. An
    // empty result means that the option is absent or came without a value; given tells the two
    // apart.
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> all;
        for (const auto& [option, given] : options) {
            if (option == name) all.insert(all.end(), given.begin(), given.end());
        }
        return all;
    }

    bool given(const std::string& name) const {
        return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.first == name; });
    }

    // An absent option has no values and fails here too, so a required one such as --key needs no
    // check of its own. Repeats count together: "--key a --key b" is refused.
    std::string single(const std::string& name) const {
        const std::vector<std::string> given = values(name);
        if (given.size() != 1) throw UsageError{name + " takes exactly one value"};
        return given[0];
    }
};

// --expires DATE|DAYS or --no-expiry, when given.
ExpiryRequest expiry(const CommandLine& line) {
    if (line.given("--no-expiry")) {
        if (line.given("--expires")) throw UsageError{"--expires and --no-expiry exclude each other"};
        // A number of days written after --no-expiry lands in its values, and is refused rather
        // than silently dropped.
        if (!line.values("--no-expiry").empty()) throw UsageError{"--no-expiry takes no value"};
        return {.date = std::nullopt, .none = true};
    }
    if (!line.given("--expires")) return {};
    return {.date = expiryOfArgument(line.single("--expires"), localToday()), .none = false};
}

// --rollout PERCENT when given.
std::optional<unsigned> rollout(const CommandLine& line) {
    // Empty means only that the option was not given; a value that does not parse throws instead
    // of passing for an absent one.
    if (!line.given("--rollout")) return std::nullopt;
    const std::optional<unsigned> percent = core::parseRolloutPercent(line.single("--rollout"));
    if (!percent) throw UsageError{"--rollout takes a whole percentage from 1 to 100"};
    return percent;
}

// A flag's presence; it takes no value.
bool flag(const CommandLine& line, const std::string& name) {
    // Catches an operand written after a flag: in "release in out --dry-run extra" the last word
    // is the flag's value, which expect does not look at.
    if (!line.values(name).empty()) throw UsageError{name + " takes no value"};
    return line.given(name);
}

// A public key as "PublicKey=" or "RootKey=" of the configuration holds it.
core::Ed25519PublicKey publicKeyArgument(const CommandLine& line, const std::string& option) {
    // A missing or repeated option is a usage error with status 2, while a text that does not
    // decode is a PublishError with status 1 and no usage.
    const std::string text = line.single(option);
    const core::Base64Read<core::Ed25519PublicKey> key = core::publicKeyFromBase64(text);
    if (!key.value) throw PublishError("the public key is not the base64 of an Ed25519 public key (" + option + " " + text + ")");
    return *key.value;
}

// --root-key KEY when given: the root whose keys chain the served folder must walk from.
std::optional<core::Ed25519PublicKey> rootKey(const CommandLine& line) {
    if (!line.given("--root-key")) return std::nullopt;
    return publicKeyArgument(line, "--root-key");
}

// The key file of "COMMAND [--root] KEYFILE"; after "--root" the file is the option's value.
std::string keyFileArgument(const CommandLine& line) {
    // The values are read before the count is checked because the count depends on them. "keygen
    // --root k" leaves only the command positional, with k as the option's value, so 1 is
    // expected. "keygen k" and "keygen k --root" leave two positional arguments and no value, so 2
    // is.
    const std::vector<std::string> rootFile = line.values("--root");
    line.expect(rootFile.empty() ? 2 : 1, {"--root"});
    if (rootFile.size() > 1) throw UsageError{line.positional[0] + " takes one key file"};
    return rootFile.empty() ? line.positional[1] : rootFile[0];
}

// The line an updater's configuration takes for the key: a root key or a release key.
void printPublicKeyLine(const CommandLine& line, const core::Ed25519KeyPair& key, std::ostream& out) {
    // Asks whether --root is present, not whether it has a value, so "k --root" gives a RootKey=
    // line just as "--root k" does.
    out << (line.given("--root") ? "RootKey=" : "PublicKey=") << core::base64Encode(key.publicKey) << "\n";
}

// keyFileArgument checks the whole line first, so a wrong command line creates no file.
int keygen(const CommandLine& line, std::ostream& out) {
    printPublicKeyLine(line, createKeyFile(pathOfUtf8(keyFileArgument(line))), out);
    return 0;
}

// The line keygen printed for the key file, again: the file holds the seed alone, so a root
// key is named by --root as keygen was told.
int pubkey(const CommandLine& line, std::ostream& out) {
    printPublicKeyLine(line, readKeyFile(pathOfUtf8(keyFileArgument(line))), out);
    return 0;
}

int keys(const CommandLine& line, std::ostream& out) {
    line.expect(2, {"--root", "--release-key", "--new-root"});
    KeysChange change;
    for (const std::string& text : line.values("--release-key")) {
        const core::Base64Read<core::Ed25519PublicKey> key = core::publicKeyFromBase64(text);
        if (!key.value) throw UsageError{"--release-key takes a public key as publish keygen prints it: " + text};
        change.releaseKeys.push_back(*key.value);
    }
    const std::filesystem::path folder = pathOfUtf8(line.positional[1]);
    const std::filesystem::path rootFile = pathOfUtf8(line.single("--root"));
    // The current root stands first and the new one, if any, last, where back() finds it below.
    // Both go through the check against the served folder.
    std::vector<std::filesystem::path> keyFiles{rootFile};
    if (line.given("--new-root")) keyFiles.push_back(pathOfUtf8(line.single("--new-root")));
    // The offline root above all must never be served.
    if (std::filesystem::is_directory(folder)) refuseKeyFilesIn(folder, keyFiles);
    // Both roots are read before writeNextKeys starts, this one here and the current one as its
    // argument, so a read that throws leaves the folder as it was.
    if (line.given("--new-root")) change.newRoot = readKeyFile(keyFiles.back());
    const core::KeysVersion version = writeNextKeys(folder, readKeyFile(rootFile), change);
    out << "wrote keys.txt version " << version << " with " << change.releaseKeys.size() << " release keys to "
        << utf8Of(folder) << "\n";
    // Printed only for a handover: the new root's public half, as the line a configuration holds.
    if (change.newRoot) out << "RootKey=" << core::base64Encode(change.newRoot->publicKey) << "\n";
    return 0;
}

int release(const CommandLine& line, std::ostream& out, std::ostream& err) {
    line.expect(3, {"--key", "--mirror", "--release", "--expires", "--no-expiry", "--rollout", "--dry-run", "--history",
                    "--force", "--root-key"});
    ReleaseOptions options;
    options.releaseDir = pathOfUtf8(line.positional[1]);
    options.outDir = pathOfUtf8(line.positional[2]);
    options.keyFile = pathOfUtf8(line.single("--key"));
    options.mirrors = line.values("--mirror");
    if (line.given("--release")) {
        // Checked right after the parse because an empty options.release already has a meaning: no
        // number was asked for.
        options.release = core::parseReleaseNumber(line.single("--release"));
        if (!options.release) throw UsageError{"--release takes a whole number from 1 on"};
    }
    options.expires = releaseExpiry(expiry(line), localToday());
    options.rollout = rollout(line);
    // Every updater takes a release without a rollout, those that know none included.
    if (options.rollout == 100u) options.rollout.reset();
    options.dryRun = flag(line, "--dry-run");
    options.force = flag(line, "--force");
    if (line.given("--history")) options.historyDir = pathOfUtf8(line.single("--history"));
    options.rootKey = rootKey(line);
    publishRelease(options, out, err);
    return 0;
}

// Unlike release, this passes a rollout of 100 on as it is, so it stays distinct from no --rollout
// at all.
int refresh(const CommandLine& line, std::ostream& out, std::ostream& err) {
    line.expect(2, {"--key", "--expires", "--no-expiry", "--rollout", "--force", "--root-key"});
    const RefreshOptions options{
        .expiry = expiry(line), .rollout = rollout(line), .force = flag(line, "--force"), .rootKey = rootKey(line)};
    refreshServedFolder(pathOfUtf8(line.positional[1]), pathOfUtf8(line.single("--key")), options, out, err);
    return 0;
}

int status(const CommandLine& line, std::ostream& out) {
    // With no known options, expect refuses whichever one is given.
    line.expect(2, {});
    printServedStatus(pathOfUtf8(line.positional[1]), out);
    return 0;
}

// An option that may be given alone or with one value.
std::optional<std::string> optionalValue(const CommandLine& line, const std::string& name) {
    // Empty stands for both the absent option and the one given alone; a caller that needs the
    // difference asks given.
    const std::vector<std::string> given = line.values(name);
    if (given.size() > 1) throw UsageError{name + " takes at most one value"};
    if (given.empty()) return std::nullopt;
    return given[0];
}

int config(const CommandLine& line, std::ostream& out) {
    line.expect(2, {"--server-url", "--root-key", "--public-key", "--process-name", "--restart-main-program",
                    "--health-check", "--silent", "--zip-file-name"});
    // Tested by presence, since either option may come without a value and a comparison of values
    // would miss that case.
    if (line.given("--root-key") && line.given("--public-key")) {
        throw UsageError{"--root-key and --public-key exclude each other"};
    }
    ConfigOptions options;
    options.serverUrl = line.single("--server-url");
    options.key.root = line.given("--root-key");
    // With neither option, root is false and the key stays empty, so clientConfiguration looks for
    // the key that signs the served manifest. "--root-key" alone also leaves the key empty but
    // sets root, and the served root is looked for instead.
    options.key.given = optionalValue(line, options.key.root ? "--root-key" : "--public-key");
    if (line.given("--process-name")) options.processName = line.single("--process-name");
    options.restartMainProgram = flag(line, "--restart-main-program");
    if (line.given("--health-check")) {
        options.healthCheckSeconds = core::parseHealthCheckSeconds(line.single("--health-check"));
        // Tests for an empty optional, not for zero: 0 seconds is an accepted value and counts as
        // given in the check below.
        if (!options.healthCheckSeconds) {
            throw UsageError{"--health-check takes whole seconds from 0 to " + std::to_string(core::maxHealthCheckSeconds)};
        }
    }
    // Both act on the main program: without its name the updater has nothing to start or watch.
    if (!options.processName && (options.restartMainProgram || options.healthCheckSeconds)) {
        throw UsageError{"--restart-main-program and --health-check need --process-name"};
    }
    options.silent = flag(line, "--silent");
    if (line.given("--zip-file-name")) options.zipFileName = line.single("--zip-file-name");
    // The text is complete before its first byte is written, so a failure leaves the output empty.
    out << clientConfiguration(pathOfUtf8(line.positional[1]), options);
    return 0;
}

// "help", "help COMMAND" and "--help" print to the output and succeed: asked for, the usage
// is no error.
int help(const CommandLine& line, std::ostream& out) {
    if (line.positional.size() > 2 || !line.options.empty()) throw UsageError{"help takes at most one command"};
    // The command counts as one argument, so a size of 1 is help without a topic. runPublish
    // builds the same line for --help and -h.
    if (line.positional.size() == 1) {
        printUsage(out);
        return 0;
    }
    for (const CommandUsage& usage : usages) {
        if (line.positional[1] == usage.command) {
            out << "usage:\n" << usage.lines;
            return 0;
        }
    }
    throw UsageError{"unknown command " + line.positional[1]};
}

int verify(const CommandLine& line, std::ostream& out) {
    line.expect(2, {"--public-key", "--root-key", "--trusted-version"});
    // The two answers are equal when both options are given and when neither is, so one test
    // refuses both cases.
    if (line.given("--public-key") == line.given("--root-key")) {
        throw UsageError{"verify takes either --public-key or --root-key"};
    }
    VerifyTrust trust;
    if (line.given("--public-key")) {
        if (line.given("--trusted-version")) throw UsageError{"--trusted-version goes with --root-key"};
        trust = publicKeyArgument(line, "--public-key");
    } else {
        // The test above leaves --root-key as the only possibility here, so the optional holds a
        // key. The version stays 0 when none is given, which no accepted --trusted-version equals.
        RootTrust root{.root = *rootKey(line), .trustedVersion = 0};
        if (line.given("--trusted-version")) {
            const std::optional<core::KeysVersion> version = core::parseReleaseNumber(line.single("--trusted-version"));
            if (!version) throw UsageError{"--trusted-version takes a whole number from 1 on"};
            root.trustedVersion = *version;
        }
        trust = root;
    }
    // A folder that does not verify gives 1 without an exception; its report is in the output.
    return verifyServedFolder(pathOfUtf8(line.positional[1]), trust, out) ? 0 : 1;
}

}  // namespace

// The first argument alone decides, in agreement with runPublish: if it is an option, what follows
// becomes that option's values and there is no command at all, so "--silent config" does not run
// config.
bool printsFileBytes(const std::vector<std::string>& arguments) { return !arguments.empty() && arguments[0] == "config"; }

int runPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        // Must come before the split: CommandLine would take --help for an option and find no
        // command. It counts only as the sole argument, so "status out --help" is an unknown
        // option.
        if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) return help(CommandLine({"help"}), out);
        const CommandLine line(arguments);
        const std::string command = line.positional.empty() ? "" : line.positional[0];
        if (command == "keygen") return keygen(line, out);
        if (command == "pubkey") return pubkey(line, out);
        if (command == "keys") return keys(line, out);
        if (command == "status") return status(line, out);
        if (command == "release") return release(line, out, err);
        if (command == "refresh") return refresh(line, out, err);
        if (command == "verify") return verify(line, out);
        if (command == "config") return config(line, out);
        if (command == "help") return help(line, out);
        throw UsageError{command.empty() ? "no command" : "unknown command " + command};
    } catch (const UsageError& error) {
        err << "publish: " << error.what << "\n";
        printUsage(err);
        return 2;
    } catch (const PublishError& error) {
        err << "publish: " << error.what() << "\n";
    } catch (const std::filesystem::filesystem_error& error) {
        err << "publish: " << error.what() << "\n";
    } catch (const std::exception& error) {
        err << "publish: " << error.what() << "\n";
    }
    // Reached only from the last three handlers: the try block returns or throws, and a usage
    // error has already returned 2.
    return 1;
}

}  // namespace publish
