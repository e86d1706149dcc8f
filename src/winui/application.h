#pragma once
#include "winui/dialog_service.h"
#include "winui/timer_service.h"

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace winui {

class Form;

// The process-wide application object: its title, the hidden application-level window
// that owns the main form (and carries the taskbar button), the message loop, and the
// services behind timers and dialogs.
class Application {
public:
    static Application& instance();

    // Initialises COM for this thread (single-threaded apartment) and creates the
    // application window. Call once, before any form is made.
    void initialize();

    const std::wstring& title() const { return title_; }
    void setTitle(const std::wstring& title);

    bool showMainForm() const { return showMainForm_; }
    void setShowMainForm(bool show) { showMainForm_ = show; }

    HWND handle() const { return handle_; }
    Form* mainForm() const { return mainForm_; }
    void setMainForm(Form* form) { mainForm_ = form; }

    // Handles every message already waiting, then returns.
    void processMessages();
    // Shows the main form when the show-main-form flag is set, as the program's start does.
    void showMainFormAtStart();
    // Shows the main form at start, then dispatches messages until it has been closed.
    void run();

    // Runs an event handler; an error that escapes it is shown in the default error box
    // and the program goes on.
    void guard(const std::function<void()>& handler);
    void showException(const std::exception& error);

    // The application window is shown while any form is visible by its own flag and
    // hidden when none is.
    void formVisibilityChanged();

    // Minimising the main form minimises the whole program: the application window goes
    // to its icon and takes the forms it owns out of sight. Restoring brings them back.
    void minimize();
    void restore();
    bool minimized() const;

    // A tool window never gets a taskbar button, also when it is shown again later.
    void removeTaskbarButton();

    DialogService& dialogs() { return *dialogs_; }
    void setDialogs(std::unique_ptr<DialogService> dialogs) { dialogs_ = std::move(dialogs); }
    TimerService& timers() { return *timers_; }
    void setTimers(std::unique_ptr<TimerService> timers) { timers_ = std::move(timers); }

private:
    Application();
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    std::wstring title_;
    bool showMainForm_ = true;
    HWND handle_ = nullptr;
    Form* mainForm_ = nullptr;
    std::unique_ptr<DialogService> dialogs_;
    std::unique_ptr<TimerService> timers_;
};

// The error box's text: a full stop is added when the last character sorts after ".".
std::wstring errorBoxText(const std::string& utf8Message);

}  // namespace winui
