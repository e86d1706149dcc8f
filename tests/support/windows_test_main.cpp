#include "recording_dialogs.h"

#include "winui/application.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

RecordingDialogs& dialogs() {
    return static_cast<RecordingDialogs&>(winui::Application::instance().dialogs());
}

winui::VirtualClock& virtualClock() {
    return static_cast<winui::VirtualClock&>(winui::Application::instance().timers());
}

}  // namespace testing_support

// Windows test programs run the real framework with the virtual clock and recorded boxes.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    winui::Application& app = winui::Application::instance();
    app.setDialogs(std::make_unique<testing_support::RecordingDialogs>());
    app.setTimers(std::make_unique<winui::VirtualClock>());
    app.initialize();
    return RUN_ALL_TESTS();
}
