#pragma once
#include "core/lead_bytes.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Where the updater fetches from and writes to. Every form is a plain concatenation: no
// separator is added and nothing is escaped, so a server or mirror URL must end with "/"
// and the program folder with "\".
namespace core {

// The local date as eight digits, year month day ("20091118"). The query it makes only
// changes from day to day, so no proxy or cache hands out yesterday's lists. The caller
// reads the clock anew for every URL.
std::string eightDigitDate(std::chrono::year_month_day date);

// ServerUrl + list file name + "?" + date.
std::string listFileUrl(std::string_view serverUrl, std::string_view listName, std::chrono::year_month_day date);

// Mirror + file name + "?" + date. Every update file lies in the mirror's own folder,
// whatever folder it is installed into.
std::string updateFileUrl(std::string_view mirrorUrl, std::string_view name, std::chrono::year_month_day date);

// The folder, inside the program folder, that downloads land in.
inline constexpr std::string_view downloadFolderName = "Update";

// Program folder + "Update\" + file name.
std::string downloadTarget(std::string_view appPath, std::string_view name);

// Program folder + entry folder + file name.
std::string installedPlace(std::string_view appPath, std::string_view folder, std::string_view name);

// The host of a mirror line for its echo and lookup: the text between the start mark and
// the next "/", where the start mark is "https://" or "http://", whichever comes first in
// the line ("http://" when neither is there, so a line without a scheme gives from its
// seventh character on, as it always did).
std::string mirrorHost(std::string_view mirrorUrl, const LeadBytes& lead);

// The name handed to the host lookup: the host text with every "https://", then every
// "http://" and then every "/" taken out. Nothing when the result is longer than 255 characters, which no host name
// is; the lookup then fails as for an unknown name.
std::optional<std::string> hostLookupName(std::string_view host, const LeadBytes& lead);

}  // namespace core
