#pragma once
#include "fake_services.h"
#include "recording_dialogs.h"

#include "update/Unit1.h"

#include <memory>
#include <optional>
#include <string>

namespace testing_support {

// A fresh updater folder in the temporary folder, the fake network, and the window. At its
// end it checks that no error reached the default error box.
class UpdaterFixture {
public:
    UpdaterFixture();
    ~UpdaterFixture();

    const std::string& folder() const { return folder_; }
    std::string path(const std::string& relative) const { return folder_ + relative; }
    FakeServices services;

    // Writes UpdateConFig.ini with these lines under [SoftSetInfo].
    void writeConfig(const std::string& keyLines) const;
    // A configuration with a main server, both list names, and the given extra lines.
    void writeStandardConfig(const std::string& extraLines = "") const;
    void writeFile(const std::string& relative, const std::string& bytes) const;
    std::optional<std::string> readFile(const std::string& relative) const;
    void makeFolder(const std::string& relative) const;

    // Opens the run in the log file and creates the window, which runs its start-up, and
    // shows it when the start-up left the application's show-main-form flag set, as the
    // program's message loop does.
    TForm1& start();
    // As the program starts: the run opened in the log file and the recovery of an
    // interrupted install first, then the window.
    TForm1& startAfterRecovery();
    TForm1& form() { return *form_; }
    // Releases the window, as the end of the program does.
    void destroyForm() { form_.reset(); }
    // Runs the start-up and the chain up to the mirror choice (3000 ms after start-up).
    TForm1& startAndRunChain();

private:
    std::string folder_;
    std::unique_ptr<TForm1> form_;
};

// Whether the window is on the screen, and whether it stays over windows that are not
// marked to stay on top.
inline bool onScreen(const TForm1& form) { return IsWindowVisible(form.handle()) != FALSE; }
inline bool topmost(const TForm1& form) { return (GetWindowLongW(form.handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// Today's date query, as the updater builds it: "?" and eight digits.
std::string todayQuery();

// The main server of the standard configuration.
inline constexpr const char* kMainServer = "http://127.0.0.1:8080/upd/";

}  // namespace testing_support
