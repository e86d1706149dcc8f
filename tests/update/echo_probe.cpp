// One echo through Tping, as the updater times a mirror, to the address given (a loopback
// address in the tests). Prints the time text and ends with 0 when the reply was read and
// its time parsed as whole milliseconds; with 1 when there was no reply worth the name,
// "500" (a reply without the echoed data) included, since a loopback echo never takes it.
#include "update/Unit_ping.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: echo_probe ADDRESS\n");
        return 2;
    }
    Tping echo;
    const std::optional<std::string> time = echo.Ping(argv[1]);
    if (!time) {
        std::printf("no reply\n");
        return 1;
    }
    std::printf("%s\n", time->c_str());
    unsigned long milliseconds = 0;
    const auto [end, error] = std::from_chars(time->data(), time->data() + time->size(), milliseconds);
    const bool parsed = error == std::errc() && end == time->data() + time->size() && !time->empty();
    return parsed && milliseconds < 500 ? 0 : 1;
}
