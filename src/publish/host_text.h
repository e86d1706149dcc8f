#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text and file rules of the system the publisher runs on: iconv and the C library
// natively, the code page functions on Windows. Everything else of the tool is the same
// on both.
namespace publish {

// UTF-8 text in code page 936 (GBK), the ANSI code page the updater reads its lists in;
// nothing when a character has no place in it or the UTF-8 is broken.
std::optional<std::string> toCodePage936(std::string_view utf8);
// Code page 936 text as UTF-8; nothing for bytes that are no GBK text.
std::optional<std::string> fromCodePage936(std::string_view ansi);
// Lower-cased by the Unicode rules the system's own lower-casing follows (CharLowerBuff),
// so full-width Latin, Greek and Cyrillic letters are lowered as the updater lowers them.
std::string lowerUtf8(std::string_view utf8);

// Where a file named by code page 936 bytes lies in a folder: natively under exactly those
// bytes (what the updater's ANSI request asks a server on this system for), on Windows
// under the characters they stand for.
std::filesystem::path pathOfCodePage936(std::string_view ansi);

// The program's arguments after its name, as UTF-8 (on Windows from the wide command line,
// since the ANSI arguments lose what the code page lacks).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Makes the standard output pass bytes on as they are: on Windows its text mode would turn
// every LF into CR LF, and a CR LF into CR CR LF. Nothing to do natively.
void untranslatedStandardOutput();

// Creates a file that must not exist yet, readable by its owner only where the file
// system keeps such modes, and writes `bytes` into it. Throws PublishError.
void writeSecretFile(const std::filesystem::path& path, std::string_view bytes);

// Why a key file is open to other users of the machine, with the command that makes it
// the owner's alone; nothing when only its owner (and on Windows the system and the
// administrators) can reach it. Natively any permission for group or others counts, as
// ssh counts it (a file that cannot be looked at cannot be read either); on Windows an
// owner of another account, any read access the file's access list allows another
// account, and security that cannot be read (see key_file_security.h).
std::optional<std::string> keyFileExposure(const std::filesystem::path& path);

// True for a symbolic link, and on Windows for any reparse point (a junction among them):
// a release folder holds files, never a way to somewhere else.
bool isLink(const std::filesystem::path& path);
// Deletes a link found by isLink as the link itself, never what it leads to. Throws
// PublishError.
void removeLink(const std::filesystem::path& path);

// True when both paths reach one and the same file (the same volume and file number), by
// whatever names, hard links included. False when either cannot be reached.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether two names of entries of one folder name the same entry: byte for byte natively;
// on Windows without regard to case, as its file systems compare names.
bool sameName(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder where this user's programs keep their own data: natively $XDG_DATA_HOME, or
// ~/.local/share without it; on Windows %LOCALAPPDATA%. Throws PublishError when the
// environment names none.
std::filesystem::path userDataFolder();

// Today's date on this system's clock and time zone, as the updater reads its own.
std::chrono::year_month_day localToday();

}  // namespace publish
