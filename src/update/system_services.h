#pragma once
#include <windows.h>

#include <optional>
#include <string>

// What the updater asks of the system and the network, in one place, so that tests can
// stand in for the machine, its network and its servers. The program uses SystemServices.
class UpdaterServices {
public:
    virtual ~UpdaterServices() = default;

    virtual bool networkOnline() = 0;
    // Whether a connection to the server of the URL can be made now.
    virtual bool serverReachable(const std::string& url) = 0;
    virtual bool downloadToFile(const std::string& url, const std::string& file) = 0;
    virtual bool hostToIp(const std::string& host, std::string& address) = 0;
    // One echo with a fresh Tping: the time text, "500", or nothing.
    virtual std::optional<std::string> ping(const std::string& address) = 0;
    // Opens the parameter with "EXPLORER.EXE", as the shell's "open" verb.
    virtual void openWithExplorer(HWND owner, const std::string& parameter) = 0;
};

class SystemServices final : public UpdaterServices {
public:
    bool networkOnline() override;
    bool serverReachable(const std::string& url) override;
    bool downloadToFile(const std::string& url, const std::string& file) override;
    bool hostToIp(const std::string& host, std::string& address) override;
    std::optional<std::string> ping(const std::string& address) override;
    void openWithExplorer(HWND owner, const std::string& parameter) override;
};
