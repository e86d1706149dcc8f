#pragma once
#include "core/rotation_generator.h"
#include "core/shuffled_rotation.h"
#include "wallchanger/monitor_wallpaper.h"
#include "wallchanger/settings.h"
#include "winui/button.h"
#include "winui/combo_box.h"
#include "winui/edit.h"
#include "winui/form.h"
#include "winui/group_box.h"
#include "winui/image.h"
#include "winui/label.h"
#include "winui/list_box.h"
#include "winui/page_control.h"
#include "winui/popup_menu.h"
#include "winui/status_bar.h"
#include "winui/timer.h"
#include "winui/tray_icon.h"

#include <string>

// Where the program runs: its folder (with a trailing "\"), its executable, and whether
// the screen had 8 bits per pixel or fewer when it started.
struct ProgramPlace {
    std::string folder;
    std::string executable;
    bool eightBitDisplay = false;
};

// The main window of the wallpaper program. The controls are public, as the window's
// parts that the start-up, the timers and the tray reach into.
class TForm1 : public winui::Form {
public:
    explicit TForm1(ProgramPlace place);

    void FormCreate();
    void ButtonStartClick();
    void ButtonStopClick();
    void FileListClick();
    void Button_ADDClick();
    void Button10Click();
    void CheckBoxRunClick();
    void Button1Click();
    void Button9Click();
    void Image2Click();
    void N8Click();
    void N3Click();
    void TimerMpicTimer();
    void Timer_BiZhiGengHuanTimer();
    void TimerHideSysIcoTimer();
    void LabeledEditRandomChange();
    void suijipicFILEChange();
    void CoolTrayIcon1Click();
    void N4Click();
    void N5Click();
    void ButtonSysICOClick();
    void NextWallpaperClick();

    const ProgramPlace& place() const { return place_; }
    // Where the monitors and the desktop wallpaper object come from; the system's unless
    // a test puts its fakes in.
    void setDisplaySystem(DisplaySystem& display) { display_ = &display; }

private:
    ProgramPlace place_;
    core::RotationGenerator generator_;
    core::ShuffledRotation shuffled_;
    DisplaySystem* display_ = &systemDisplay();

public:
    winui::Image Image2;
    winui::PageControl PageControl1;
    winui::Panel& TabSheet1;
    winui::Panel& TabSheet2;
    winui::Panel& TabSheet3;
    winui::Button ButtonStart;
    winui::Button ButtonStop;
    winui::Button Button1;
    winui::Button Button9;
    winui::Button ButtonSysICO;
    winui::StatusBar StatusBar;
    winui::LabeledEdit FilePath;
    winui::Button Button_ADD;
    winui::ListBox FileList;
    winui::GroupBox GroupBox3;
    winui::Image Image1;
    winui::CheckBox CheckBoxRun;
    winui::Edit Memo_ImagesPath;
    winui::GroupBox GroupBox1;
    winui::LabeledEdit Timer_BiZhiGengHuan_T;
    winui::LabeledEdit piccount;
    winui::LabeledEdit LabeledEditRandom;
    winui::LabeledEdit suijipicFILE;
    winui::Button Button10;
    winui::CheckBox CheckBoxNoRepeat;
    winui::CheckBox CheckBoxPerMonitor;
    winui::Label LabelFitMode;
    winui::ComboBox ComboBoxFitMode;
    winui::CheckBox CheckBoxMoreFormats;
    winui::Edit Memo1;
    winui::Timer TimerMpic;
    winui::Timer Timer_BiZhiGengHuan;
    winui::Timer TimerHideSysIco;
    winui::PopupMenu PopupMenu1;
    winui::TrayIcon CoolTrayIcon1;

    // Positions of the tray menu's items.
    enum TrayItem { N4, N5, NextWallpaper, N7, N3, N8 };

private:
    void wireEvents();
    void fillTrayMenu();
    void showMakerSite();
    std::uint32_t drawNext(std::uint32_t count);
    settings::MonitorSettings monitorSettings() const;
    void showMonitorSettings(const settings::MonitorSettings& monitorSettings);
    // Every wallpaper change goes here: `picture` for the whole desktop, or, with a
    // picture on every monitor, for the primary monitor and the next draws for the others.
    void changeWallpaper(const std::string& picture);
};
