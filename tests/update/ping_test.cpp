#include "update/Unit_ping.h"

#include <winsock2.h>
#include <ipexport.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// What the stand-in sender writes into the reply buffer, as the system would for one echo.
struct Reply {
    bool written = false;
    // The byte the reply's options data points at; empty: the echoed request itself.
    std::optional<unsigned char> echoed;
    ULONG roundTripMs = 0;
};

const Reply* currentReply = nullptr;
int sends = 0;

DWORD WINAPI sendReply(HANDLE, ULONG, LPVOID request, WORD, PIP_OPTION_INFORMATION, LPVOID replyBuffer, DWORD, DWORD) {
    ++sends;
    if (!currentReply->written) return 0;
    static unsigned char echoedByte;
    auto* record = static_cast<ICMP_ECHO_REPLY*>(replyBuffer);
    record->RoundTripTime = currentReply->roundTripMs;
    if (currentReply->echoed) {
        echoedByte = *currentReply->echoed;
        record->Options.OptionsData = &echoedByte;
    } else {
        record->Options.OptionsData = static_cast<unsigned char*>(request);
    }
    return 1;
}

TEST(Ping, ReplyRules) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"our echo comes back", {.written = true, .echoed = std::nullopt, .roundTripMs = 16}, "16"},
        {"our echo in under a millisecond", {.written = true, .echoed = std::nullopt, .roundTripMs = 0}, "0"},
        {"a reply starting with \"T\"", {.written = true, .echoed = 'T', .roundTripMs = 4000}, "4000"},
        {"no reply written", {.written = false, .echoed = std::nullopt, .roundTripMs = 7}, "500"},
        {"a reply that is not our echo", {.written = true, .echoed = 't', .roundTripMs = 16}, std::nullopt},
        {"a reply of nothing", {.written = true, .echoed = '\0', .roundTripMs = 16}, std::nullopt},
    };
    for (const Case& c : cases) {
        currentReply = &c.reply;
        sends = 0;
        Tping echo(sendReply);
        EXPECT_EQ(echo.Ping("127.0.0.1"), c.result) << c.name;
        EXPECT_EQ(sends, 1) << c.name;
    }
}

TEST(Ping, EmptyAddressSendsNothing) {
    const Reply reply{.written = true, .echoed = std::nullopt, .roundTripMs = 1};
    currentReply = &reply;
    sends = 0;
    Tping echo(sendReply);
    EXPECT_EQ(echo.Ping(""), std::nullopt);
    EXPECT_EQ(sends, 0);
}

// The system's own echo to this machine answers within the timeout with a whole number of
// milliseconds (Wine sends it only for root).
TEST(Ping, LoopbackAnswersWithItsTime) {
    Tping echo;
    const std::optional<std::string> time = echo.Ping("127.0.0.1");
    ASSERT_TRUE(time.has_value());
    ASSERT_FALSE(time->empty());
    EXPECT_EQ(time->find_first_not_of("0123456789"), std::string::npos) << *time;
    EXPECT_LT(std::stoul(*time), 500u) << "an answer, not the failed echo's 500";
}

}  // namespace
