#pragma once
#include <string>
#include <string_view>

namespace core {

// The host name of a web address: what lies between "://" (if any) and the next "/",
// ":", "?" or "#".
std::string hostOf(std::string_view url);

}  // namespace core
