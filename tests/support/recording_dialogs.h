#pragma once
#include "winui/dialog_service.h"
#include "winui/timer_service.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Records every box a user would see and answers the folder browser from a queue.
class RecordingDialogs : public winui::DialogService {
public:
    struct Shown {
        enum Kind { Message, Error, FolderBrowser } kind;
        std::wstring text;
        bool operator==(const Shown&) const = default;
    };

    void showMessage(const std::wstring& text) override { shown.push_back({Shown::Message, text}); }
    void showError(const std::wstring& text) override { shown.push_back({Shown::Error, text}); }
    std::optional<std::string> browseForFolder(const std::wstring& title) override {
        shown.push_back({Shown::FolderBrowser, title});
        std::optional<std::string> answer;
        if (!folderAnswers.empty()) {
            answer = folderAnswers.front();
            folderAnswers.pop_front();
        }
        if (duringBrowse) duringBrowse();
        return answer;
    }

    std::vector<std::wstring> errors() const { return texts(Shown::Error); }
    std::vector<std::wstring> messages() const { return texts(Shown::Message); }
    void clear() { shown.clear(); }

    std::vector<Shown> shown;
    // Each answer is a chosen folder, or nothing for Cancel.
    std::deque<std::optional<std::string>> folderAnswers;
    // Runs while the browser is "open", as the modal loop would run timers.
    std::function<void()> duringBrowse;

private:
    std::vector<std::wstring> texts(Shown::Kind kind) const {
        std::vector<std::wstring> out;
        for (const Shown& s : shown)
            if (s.kind == kind) out.push_back(s.text);
        return out;
    }
};

RecordingDialogs& dialogs();
winui::VirtualClock& virtualClock();

}  // namespace testing_support
