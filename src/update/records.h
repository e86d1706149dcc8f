#pragma once
#include "winui/files.h"

#include <exception>
#include <optional>
#include <string>

// The records the updater keeps in the program folder (the installed release, the trusted
// keys, the refused releases, the installed files, the machine number) are each read one
// way: none when the file is not there; unreadable when it is there but cannot be read or
// holds no text the updater writes.
//
// An unreadable record ends a run with a key before anything is fetched: going on as if
// there were none could take a release below the installed one, trust an older keys file,
// take again a release this machine refused, leave behind files a release dropped, or draw
// the machine into a rollout anew. The file stays as it is, for whoever looks after the
// machine; the log names it.
template <class T>
struct RecordRead {
    std::optional<T> value;
    bool unreadable = false;
};

// `parse` takes the file's bytes and gives nothing for a text that is no such record.
template <class T, class Parse>
RecordRead<T> readRecord(const std::string& path, const Parse& parse) {
    if (!winui::fileExists(path)) return {};
    try {
        std::optional<T> value = parse(winui::readFileBytes(path));
        const bool unreadable = !value;
        return {.value = std::move(value), .unreadable = unreadable};
    } catch (const std::exception&) {
        return {.value = std::nullopt, .unreadable = true};
    }
}

// The log line for the first record in `appPath` a run with a key reads that is unreadable
// (the trusted keys only with a root); nothing when every one is readable or absent.
std::optional<std::wstring> unreadableRecord(const std::string& appPath, bool rooted);
