#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

// The Windows half of the key file's permission check, apart from the file so that every
// kind of security a file can have is tried, among them what no test can give a real file.
namespace publish {

// Why a key file with this security (owner and access list) is open to accounts other
// than `user`, with the commands that make it the user's alone; nothing when only the
// user, the system and the administrators own and read it. An owner of another account
// counts, since an owner can always grant itself the file. A null `descriptor` stands for
// security that could not be read, and counts too: a check that cannot look must not pass.
std::optional<std::string> exposureOfSecurity(const std::filesystem::path& path, PSECURITY_DESCRIPTOR descriptor,
                                              PSID user);

}  // namespace publish
