#include "publish/commands.h"

#include "core/base64.h"
#include "publish/host_text.h"
#include "publish/key_file.h"
#include "publish/manifest_file.h"
#include "publish/publish_error.h"
#include "publish/refresh_command.h"
#include "publish/release_command.h"
#include "publish/utf8_paths.h"
#include "publish/verify_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

namespace publish {

namespace {

constexpr const char* usage =
    "usage:\n"
    "  publish keygen KEYFILE\n"
    "  publish release RELEASE_DIR OUT_DIR --key KEYFILE --mirror URL... [--release N] [--expires DATE|DAYS]\n"
    "  publish refresh OUT_DIR --key KEYFILE [--expires DATE|DAYS]\n"
    "  publish verify OUT_DIR --public-key KEY\n";

struct UsageError {
    std::string what;
};

// Positional arguments and options; an option takes the values that follow it up to the
// next option.
struct CommandLine {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::vector<std::string>>> options;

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

    void expect(std::size_t count, const std::vector<std::string>& known) const {
        if (positional.size() != count) throw UsageError{"wrong number of arguments for " + positional[0]};
        for (const auto& [name, values] : options) {
            if (std::find(known.begin(), known.end(), name) == known.end()) throw UsageError{"unknown option " + name};
        }
    }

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

    std::string single(const std::string& name) const {
        const std::vector<std::string> given = values(name);
        if (given.size() != 1) throw UsageError{name + " takes exactly one value"};
        return given[0];
    }
};

// --expires DATE|DAYS when given.
std::optional<std::chrono::year_month_day> expiry(const CommandLine& line) {
    if (!line.given("--expires")) return std::nullopt;
    return expiryOfArgument(line.single("--expires"), localToday());
}

int keygen(const CommandLine& line, std::ostream& out) {
    line.expect(2, {});
    const core::Ed25519KeyPair key = createKeyFile(pathOfUtf8(line.positional[1]));
    out << "PublicKey=" << core::base64Encode(key.publicKey) << "\n";
    return 0;
}

int release(const CommandLine& line, std::ostream& out, std::ostream& err) {
    line.expect(3, {"--key", "--mirror", "--release", "--expires"});
    ReleaseOptions options;
    options.releaseDir = pathOfUtf8(line.positional[1]);
    options.outDir = pathOfUtf8(line.positional[2]);
    options.keyFile = pathOfUtf8(line.single("--key"));
    options.mirrors = line.values("--mirror");
    if (line.given("--release")) {
        options.release = core::parseReleaseNumber(line.single("--release"));
        if (!options.release) throw UsageError{"--release takes a whole number from 1 on"};
    }
    options.expires = expiry(line);
    publishRelease(options, out, err);
    return 0;
}

int refresh(const CommandLine& line, std::ostream& out, std::ostream& err) {
    line.expect(2, {"--key", "--expires"});
    refreshServedFolder(pathOfUtf8(line.positional[1]), pathOfUtf8(line.single("--key")), expiry(line), out, err);
    return 0;
}

int verify(const CommandLine& line, std::ostream& out) {
    line.expect(2, {"--public-key"});
    return verifyServedFolder(pathOfUtf8(line.positional[1]), line.single("--public-key"), out) ? 0 : 1;
}

}  // namespace

int runPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        const CommandLine line(arguments);
        const std::string command = line.positional.empty() ? "" : line.positional[0];
        if (command == "keygen") return keygen(line, out);
        if (command == "release") return release(line, out, err);
        if (command == "refresh") return refresh(line, out, err);
        if (command == "verify") return verify(line, out);
        throw UsageError{command.empty() ? "no command" : "unknown command " + command};
    } catch (const UsageError& error) {
        err << "publish: " << error.what << "\n" << usage;
        return 2;
    } catch (const PublishError& error) {
        err << "publish: " << error.what() << "\n";
    } catch (const std::filesystem::filesystem_error& error) {
        err << "publish: " << error.what() << "\n";
    } catch (const std::exception& error) {
        err << "publish: " << error.what() << "\n";
    }
    return 1;
}

}  // namespace publish
