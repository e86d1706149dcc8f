#include "fake_services.h"

#include "winui/files.h"

namespace testing_support {

bool FakeServices::serverReachable(const std::string& url) {
    bool answer = reachable[std::min(checkedUrls.size(), reachable.size() - 1)];
    checkedUrls.push_back(url);
    return answer;
}

bool FakeServices::downloadToFile(const std::string& url, const std::string& file) {
    downloads.push_back(url + " -> " + file);
    if (duringDownload) duringDownload(url);
    auto served_ = served.find(url.substr(0, url.find('?')));
    if (served_ == served.end()) return false;
    winui::writeFileBytes(file, served_->second);
    return true;
}

bool FakeServices::hostToIp(const std::string& host, std::string& address) {
    lookups.push_back(host);
    auto found = hosts.find(host);
    if (found == hosts.end()) return false;
    address = found->second;
    return true;
}

std::optional<std::string> FakeServices::ping(const std::string& address) {
    pinged.push_back(address);
    auto found = echoes.find(address);
    return found == echoes.end() ? std::nullopt : found->second;
}

void FakeServices::openWithExplorer(HWND, const std::string& parameter) { opened.push_back(parameter); }

}  // namespace testing_support
