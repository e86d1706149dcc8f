#pragma once
#include "core/lead_bytes.h"

#include <cstddef>
#include <string>
#include <string_view>

// The updater's log file "update.log" in the program folder: every line its window's log
// shows, each after the local date and time, in the system's code page like the folder's
// other text files, so that a run nobody watched can still be read afterwards. The file
// never passes runLogLimit: a line that would take it further first drops the older half.
namespace core {

inline constexpr std::string_view runLogName = "update.log";
inline constexpr std::size_t runLogLimit = 1024 * 1024;
// A longer line is cut at a character's end: a refused entry of an update list of several
// megabytes is logged with the entry, and no one line may fill the file.
inline constexpr std::size_t runLogLineLimit = 2048;

// A moment of the local clock, as the system gives it.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "YYYY-MM-DD hh:mm:ss ", the text on one line (each run of line breaks in it a blank, none
// at its end, every other control character but tab a "?", and so is a lead byte that
// begins no character), cut to runLogLineLimit bytes, and CR LF.
std::string runLogLine(const LocalTime& time, std::string_view text, const LeadBytes& lead);

// What stays of the file's text when `adding` bytes follow it: all of it while the whole
// fits in `limit`; otherwise its newest lines that fill at most half of `limit` and leave
// room for the added bytes, starting at the start of a line (nothing when none fits).
std::string_view runLogKept(std::string_view text, std::size_t adding, std::size_t limit = runLogLimit);

}  // namespace core
