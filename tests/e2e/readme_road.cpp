/*
 * Turns marked shell blocks of a Markdown text into lists of commands, without running anything.
 * readmeRoad trims every line, finds each marker and gathers the non-empty lines up to the closing
 * fence. commandsOf then joins continued lines, splits off comments and cuts the rest into words
 * at white space, so shell quoting has no effect.
 */
#include "readme_road.h"

#include "build_paths.h"

#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

const std::string kMarker = "<!-- readme-road: ";

std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The commands of a block's lines: a line ending in "\" goes on in the next, a comment
// after a command (on its line or alone on the next) shows what the command prints.
std::vector<ReadmeCommand> commandsOf(const std::vector<std::string>& lines) {
    std::vector<ReadmeCommand> commands;
    std::string pending;
    for (const std::string& line : lines) {
        if (line.starts_with("#")) {
            if (commands.empty() || !pending.empty()) throw std::runtime_error("a comment before any command: " + line);
            commands.back().shownOutput = trimmed(line.substr(1));
            continue;
        }
        if (line.ends_with("\\")) {
            // The added blank keeps words apart: "publish release \" followed by "out" becomes
            // "publish release  out", three words. Trimming beforehand ensures that blanks after
            // the backslash do not hide it.
            pending += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        std::string command = pending + line;
        pending.clear();
        std::string shown;
        // The blank before "#" is part of the search, so a "#" inside a word stays in the command.
        if (const std::size_t comment = command.find(" #"); comment != std::string::npos) {
            shown = trimmed(command.substr(comment + 2));
            command.resize(comment);
        }
        commands.push_back({.words = wordsOf(command), .shownOutput = shown});
    }
    if (!pending.empty()) throw std::runtime_error("a block ends inside a command: " + pending);
    return commands;
}

}  // namespace

std::vector<ReadmeBlock> readmeRoad(const std::string& readmeText) {
    std::vector<std::string> lines;
    std::istringstream in(readmeText);
    for (std::string line; std::getline(in, line);) lines.push_back(trimmed(line));
    std::vector<ReadmeBlock> blocks;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (!lines[at].starts_with(kMarker)) continue;
        const std::string& marker = lines[at];
        // For "<!-- readme-road: keys -->" the prefix is 18 characters and "-->" stands at 23, so
        // five characters are taken and trimmed to "keys".
        const std::string name = trimmed(marker.substr(kMarker.size(), marker.find("-->") - kMarker.size()));
        // One empty line may stand between marker and fence; a second makes the check below throw.
        if (++at < lines.size() && lines[at].empty()) ++at;
        if (at >= lines.size() || lines[at] != "```sh") throw std::runtime_error("no ```sh block after " + marker);
        std::vector<std::string> body;
        // Stops on the closing fence, which the outer loop then steps over. A marker inside the
        // block is read as body text.
        while (++at < lines.size() && lines[at] != "```") {
            if (!lines[at].empty()) body.push_back(lines[at]);
        }
        if (at >= lines.size()) throw std::runtime_error("the block after " + marker + " does not end");
        blocks.push_back({.name = name, .commands = commandsOf(body)});
    }
    return blocks;
}

std::filesystem::path committedReadme() { return windowsPathOfUnixPath(README_FILE); }

}  // namespace e2e
