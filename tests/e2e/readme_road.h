#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The publishing commands of the README, as they stand there: each block of commands the
// README marks with "<!-- readme-road: NAME -->" before its ```sh fence, in the README's
// order, so that a test can run the vendor's road exactly as a vendor reads it.
namespace e2e {

struct ReadmeCommand {
    // The command's words, its continuation lines joined.
    std::vector<std::string> words;
    // What the README shows the command printing: the text of the comment on its line or
    // on the line after it ("PublicKey=..."), empty when it shows none.
    std::string shownOutput;
};

struct ReadmeBlock {
    std::string name;
    std::vector<ReadmeCommand> commands;
};

// The marked blocks of the README's text. Throws std::runtime_error for a marker that no
// ```sh block follows, or a block that does not end.
std::vector<ReadmeBlock> readmeRoad(const std::string& readmeText);

// The README of the source tree the tests were built from.
std::filesystem::path committedReadme();

}  // namespace e2e
