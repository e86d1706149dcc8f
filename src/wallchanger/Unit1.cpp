/*
 * Runs the main window of a wallpaper changer: it scans a picture folder into FileList, then
 * changes the desktop picture on a timer, on a click in the list or from the tray menu. A rotation
 * tick passes its choice through hidden edit fields: the drawn index goes into LabeledEditRandom,
 * whose change handler puts the path into suijipicFILE, whose change handler calls
 * changeWallpaper. Settings are read from Set.ini at start-up and written back by Button10Click.
 * The constructor must wire the events before FormCreate runs, because FormCreate may press the
 * start button.
 */
#include "wallchanger/Unit1.h"

#include "core/text_lines.h"
#include "wallchanger/Unit_CreateSoftLink.h"
#include "wallchanger/desktop_wallpaper.h"
#include "wallchanger/function_module.h"
#include "core/maker.h"
#include "wallchanger/res.h"
#include "wallchanger/settings.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/process_launcher.h"
#include "winui/screen_cursor.h"
#include "winui/text.h"

#include <shellapi.h>

#include <algorithm>

namespace {

using winui::Bounds;

winui::Application& app() { return winui::Application::instance(); }

std::wstring updateNotes() {
    const std::wstring rule(61, L'-');
    const std::wstring lines[] = {
        rule,
        L"如有好的建议和意见可以发送邮件到 " + winui::wideFromUtf8(maker::MakerMailAddress),
        rule,
        L"20070905",
        L"程序测试版开发完毕",
        L"20070906",
        L"优化了图片加载速度",
        L"20091111",
        L"优化了程序皮肤",
        L"优化了取图算法",
        L"20091116",
        L"增加了对JPG格式的支持",
        L"增加了自升级功能",
        L"20091118",
        L"修正了桌面上会生成临时文件的bug",
        L"优化了程序代码",
    };
    std::wstring text;
    // The line break goes in front of every line but the first, so the text does not end with an
    // empty line.
    for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\r\n") + line;
    return text;
}

// Differs from one start of the program to the next, so that the rotation without repeats
// does not show the same order each time.
std::uint64_t rotationSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // The process id is shifted into the top 24 bits, away from the fast-changing low bits of the
    // counters: id 0x1234 becomes 0x12340000000000. Two starts with close counter values still get
    // different seeds when their ids differ.
    return static_cast<std::uint64_t>(counter.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 40) ^
           GetTickCount64();
}

// Runs `step` and puts the default cursor back whether it succeeds or fails.
template <typename Step>
void withCursorReset(Step step) {
    // The guard only takes the busy cursor away; a caller that wants one sets it beforehand. It
    // also runs when `step` throws.
    winui::ScopeGuard resetCursor([] { winui::setScreenCursorBusy(false); });
    step();
}

}  // namespace

// Members are built in the order the class declares them, not the order written here. A parent
// control has to be declared before its children, as PageControl1 before the tab sheets and
// GroupBox3 before Image1, because each child takes its parent's window handle.
TForm1::TForm1(ProgramPlace place)
    : winui::Form(winui::FormCreateArgs{.caption = L"Muralis Ver:1.05 20091118", .clientWidth = 554, .clientHeight = 464}),
      place_(std::move(place)),
      shuffled_(rotationSeed()),
      Image2(handle(), Bounds{0, 0, 554, 73}),
      PageControl1(handle(), Bounds{0, 76, 560, 332}),
      TabSheet1(PageControl1.addPage(L"管理壁纸")),
      TabSheet2(PageControl1.addPage(L"个性设置")),
      TabSheet3(PageControl1.addPage(L"更新说明")),
      ButtonStart(handle(), Bounds{171, 411, 75, 25}, L"开始"),
      ButtonStop(handle(), Bounds{247, 411, 75, 25}, L"停止"),
      Button1(handle(), Bounds{324, 411, 75, 25}, L"检测更新"),
      Button9(handle(), Bounds{400, 411, 75, 25}, L"关于"),
      ButtonSysICO(handle(), Bounds{476, 411, 75, 25}, L"托盘"),
      StatusBar(handle(), {200, 150}, 23),
      FilePath(handle(), Bounds{588, 323, 541, 18}, L"文件路径:"),
      Button_ADD(TabSheet1.handle(), Bounds{3, 21, 134, 19}, L"添加壁纸文件目录"),
      FileList(TabSheet1.handle(), winui::ListBoxCreateArgs{.bounds = Bounds{4, 48, 133, 225}, .multiSelect = true}),
      GroupBox3(TabSheet1.handle(), Bounds{184, 16, 361, 257}, L"壁纸图像预览"),
      Image1(GroupBox3.handle(), Bounds{8, 13, 346, 238}),
      CheckBoxRun(TabSheet1.handle(), Bounds{6, 283, 169, 17}, L"开机自动更换桌面壁纸..."),
      Memo_ImagesPath(TabSheet1.handle(), winui::EditCreateArgs{.bounds = Bounds{200, 280, 337, 17}, .multiLine = true}),
      GroupBox1(TabSheet2.handle(), Bounds{0, 0, 553, 137}, L""),
      Timer_BiZhiGengHuan_T(GroupBox1.handle(), Bounds{8, 32, 121, 18}, L"壁纸更换周期:(1000=1秒)"),
      piccount(GroupBox1.handle(), Bounds{168, 32, 121, 18}, L"壁纸总数"),
      LabeledEditRandom(GroupBox1.handle(), Bounds{304, 31, 121, 18}, L"随机选取壁纸"),
      suijipicFILE(GroupBox1.handle(), Bounds{304, 74, 121, 18}, L"随机壁纸文件"),
      Button10(GroupBox1.handle(), Bounds{8, 64, 75, 25}, L"保存配置"),
      CheckBoxNoRepeat(GroupBox1.handle(), Bounds{8, 96, 250, 17}, L"每张壁纸都显示一遍后再重复"),
      CheckBoxPerMonitor(GroupBox1.handle(), Bounds{8, 115, 185, 17}, L"每台显示器各显示一张壁纸"),
      LabelFitMode(GroupBox1.handle(), Bounds{200, 117, 84, 14}, L"壁纸显示方式:"),
      ComboBoxFitMode(GroupBox1.handle(), Bounds{284, 113, 80, 80}),
      CheckBoxMoreFormats(GroupBox1.handle(), Bounds{270, 96, 270, 17}, L"同时转换PNG、WebP和GIF图片"),
      Memo1(TabSheet3.handle(), winui::EditCreateArgs{.bounds = Bounds{0, 0, 0, 0}, .multiLine = true, .verticalScrollBar = true}) {
    if (!app().mainForm()) app().setMainForm(this);
    setDesktopCentred(true);
    setIcon(LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"));
    Image2.setBitmap(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), L"BANNER", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    Memo_ImagesPath.setVisible(false);
    // These fields are never shown but are still needed: they hold the picture count, the drawn
    // index and the current paths, and the change events of two of them drive the wallpaper
    // change.
    for (winui::LabeledEdit* hidden : {&FilePath, &piccount, &LabeledEditRandom, &suijipicFILE}) hidden->setVisible(false);
    RECT page;
    GetClientRect(TabSheet3.handle(), &page);
    // Memo1 was created with an empty rectangle, since the size of the page is known only once the
    // page exists.
    Memo1.setBounds(Bounds{0, 0, page.right, page.bottom});
    Memo1.setCaption(updateNotes());
    // The default period in milliseconds, 25 seconds; FormCreate replaces it when Set.ini exists.
    Timer_BiZhiGengHuan_T.setText("25000");
    // In the order of core::FitMode.
    for (const wchar_t* mode : {L"填充", L"适应", L"拉伸"}) ComboBoxFitMode.add(mode);
    showMonitorSettings({});
    PageControl1.setActiveIndex(0);

    fillTrayMenu();
    CoolTrayIcon1.setHint(L"Muralkeeper");
    CoolTrayIcon1.setIcon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
    CoolTrayIcon1.setPopupMenu(&PopupMenu1);
    CoolTrayIcon1.setVisible(true);

    wireEvents();
    app().guard([this] { FormCreate(); });
}

// The order of the items, separator included, has to match the TrayItem enum in the class.
void TForm1::fillTrayMenu() {
    PopupMenu1.addItem(L"显示窗体", [this] { N4Click(); });
    PopupMenu1.addItem(L"隐藏窗体", [this] { N5Click(); });
    PopupMenu1.addItem(L"下一张", [this] { NextWallpaperClick(); });
    PopupMenu1.addItem(L"-");
    PopupMenu1.addItem(L"退  出", [this] { N3Click(); });
    PopupMenu1.addItem(L"Quillhaven开发制作", [this] { N8Click(); });
}

void TForm1::wireEvents() {
    ButtonStart.onClick = [this] { ButtonStartClick(); };
    ButtonStop.onClick = [this] { ButtonStopClick(); };
    Button1.onClick = [this] { Button1Click(); };
    Button9.onClick = [this] { Button9Click(); };
    ButtonSysICO.onClick = [this] { ButtonSysICOClick(); };
    Image2.onClick = [this] { Image2Click(); };
    Button_ADD.onClick = [this] { Button_ADDClick(); };
    FileList.onClick = [this] { FileListClick(); };
    CheckBoxRun.onClick = [this] { CheckBoxRunClick(); };
    Button10.onClick = [this] { Button10Click(); };
    LabeledEditRandom.onChange = [this] { LabeledEditRandomChange(); };
    suijipicFILE.onChange = [this] { suijipicFILEChange(); };
    TimerMpic.setOnTimer([this] { TimerMpicTimer(); });
    Timer_BiZhiGengHuan.setOnTimer([this] { Timer_BiZhiGengHuanTimer(); });
    TimerHideSysIco.setOnTimer([this] { TimerHideSysIcoTimer(); });
    CoolTrayIcon1.onClick = [this] { CoolTrayIcon1Click(); };
}

// Prepares the first showing: shortcut, picture scan, start picture, settings, then the autostart
// case. The order matters at the end, because pressing the start button needs a filled list,
// Wallpaper.BMP on disk and the period already read from Set.ini.
void TForm1::FormCreate() {
    CoolTrayIcon1.setVisible(true);
    CreateDesktopShortcut();

    // Read before the scan, which follows it.
    CheckBoxMoreFormats.setChecked(settings::ReadMoreFormats(place_.folder + "Set.ini"));
    withCursorReset([this] {
        // ImagesPath.txt holds the folder last chosen with Button_ADDClick; without it the "Pic"
        // folder beside the program is scanned.
        const std::string remembered = place_.folder + "ImagesPath.txt";
        if (winui::fileExists(remembered)) {
            Memo_ImagesPath.clear();
            Memo_ImagesPath.setText(core::normalizeLineBreaks(winui::readFileBytes(remembered)));
            LoadImageFolder(Memo_ImagesPath.text(), FileList, StatusBar, place_.eightBitDisplay, ScanWorkerCount(),
                            CheckBoxMoreFormats.checked());
        } else {
            LoadImageFolder(place_.folder + "Pic", FileList, StatusBar, place_.eightBitDisplay, ScanWorkerCount(),
                            CheckBoxMoreFormats.checked());
        }
    });

    ExtractResourceToFile("Wallpaper", "BMP", place_.folder + "Wallpaper.BMP");
    StatusBar.setPanelText(0, L"共有壁纸" + std::to_wstring(FileList.count()) + L"张");

    app().removeTaskbarButton();

    const std::string iniPath = place_.folder + "Set.ini";
    if (winui::fileExists(iniPath)) {
        // The text already in the field is passed along as the fallback, so the default set by the
        // constructor can stay in force.
        Timer_BiZhiGengHuan_T.setText(settings::ReadPeriod(iniPath, Timer_BiZhiGengHuan_T.text()));
        CheckBoxNoRepeat.setChecked(settings::ReadNoRepeat(iniPath));
        showMonitorSettings(settings::ReadMonitorSettings(iniPath));
    } else {
        try {
            winui::writeFileBytes(iniPath, std::string());
        } catch (const std::exception&) {
            // Without a settings file the default period simply stays.
        }
    }

    // Without an autostart entry the window simply opens and waits for the user. With one, the
    // program starts rotating by itself, and the window is hidden again two seconds later by
    // TimerHideSysIcoTimer.
    if (settings::ReadAutostart().empty()) {
        setDesktopCentred(true);
        CheckBoxRun.setChecked(false);
        return;
    }
    app().processMessages();
    app().setShowMainForm(false);
    TimerHideSysIco.setEnabled(true);
    TimerHideSysIco.setInterval(2000);
    // An empty list is skipped here because ButtonStartClick would answer it with a message box
    // during an unattended start.
    if (FileList.count() >= 1) ButtonStart.click();
    CheckBoxRun.setChecked(true);
}

void TForm1::ButtonStartClick() {
    if (FileList.count() == 0) {
        app().dialogs().showMessage(L"壁纸文件列表不能为空");
        return;
    }
    ButtonStart.setEnabled(false);
    ButtonStop.setEnabled(true);
    ApplyWallpaper(place_.folder + "Wallpaper.BMP");
    TimerMpic.setEnabled(true);
    TimerMpic.setInterval(3000);
    Timer_BiZhiGengHuan.setEnabled(true);
    Timer_BiZhiGengHuan.setInterval(static_cast<std::uint32_t>(winui::toInt(Timer_BiZhiGengHuan_T.text())));
}

void TForm1::ButtonStopClick() {
    ButtonStart.setEnabled(true);
    ButtonStop.setEnabled(false);
    Timer_BiZhiGengHuan.setInterval(0);
    Timer_BiZhiGengHuan.setEnabled(true);
}

void TForm1::FileListClick() {
    const std::string item = FileList.item(FileList.focusIndex());
    changeWallpaper(item);
    std::string preview = winui::lowerAnsi(item);
    // The preview of a JPG is taken from a bitmap of the same name: "Photo.JPG" becomes
    // "photo.bmp". The wallpaper itself is set from the unchanged list entry. The length test
    // comes first because `size() - 4` would wrap around for a shorter name.
    if (preview.size() >= 4 && preview.compare(preview.size() - 4, 4, ".jpg") == 0)
        preview.replace(preview.size() - 4, 4, ".bmp");
    FilePath.setText(preview);
    StatusBar.setPanelText(1, winui::wideFromAnsi(item));
    Image1.loadFromFile(FilePath.text());
}

void TForm1::Button_ADDClick() {
    std::optional<std::string> chosen = app().dialogs().browseForFolder(L"选择文件夹");
    // Cancelling the dialog leaves the list, the remembered folder and the current round as they
    // were.
    if (!chosen) return;
    Memo_ImagesPath.clear();
    Memo_ImagesPath.setText(*chosen);
    if (!Memo_ImagesPath.text().empty())
        winui::writeFileBytes(place_.folder + "ImagesPath.txt", Memo_ImagesPath.text());
    FileList.clear();
    // The round without repeats consists of positions in the old list, which mean nothing once the
    // list is refilled.
    shuffled_.newRound();
    winui::setScreenCursorBusy(true);
    withCursorReset([&] {
        LoadImageFolder(*chosen, FileList, StatusBar, place_.eightBitDisplay, ScanWorkerCount(),
                        CheckBoxMoreFormats.checked());
        winui::writeFileBytes(place_.folder + "Filelist.txt", core::joinLines(FileList.items()));
    });
}

// Only writes the values to Set.ini. The no-repeat and monitor boxes are read at each change and
// so work without saving, while the format box matters at the next folder scan.
void TForm1::Button10Click() {
    settings::SavePeriod(place_.folder + "Set.ini", Timer_BiZhiGengHuan_T.text());
    settings::SaveNoRepeat(place_.folder + "Set.ini", CheckBoxNoRepeat.checked());
    settings::SaveMonitorSettings(place_.folder + "Set.ini", monitorSettings());
    settings::SaveMoreFormats(place_.folder + "Set.ini", CheckBoxMoreFormats.checked());
    app().dialogs().showMessage(L"配置选项保存成功!");
}

// Takes effect at once, independently of the save button; FormCreate looks for this entry to
// decide whether to start rotating by itself.
void TForm1::CheckBoxRunClick() {
    if (CheckBoxRun.checked())
        settings::WriteAutostart(place_.executable);
    else
        settings::DeleteAutostart();
}

void TForm1::Button1Click() {
    // Started by its full path, from this folder, so that a folder name with blanks still
    // names the file and the updater finds its own files.
    winui::startProcess({.commandLine = "\"" + place_.folder + "update.exe\"",
                         .folder = place_.folder,
                         .showState = SW_SHOW});
}

void TForm1::showMakerSite() {
    std::wstring address = winui::wideFromUtf8(maker::MakerSiteUrl) + L"/?qq=Muralora";
    ShellExecuteW(handle(), nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TForm1::Button9Click() { showMakerSite(); }
void TForm1::Image2Click() { showMakerSite(); }
void TForm1::N8Click() { showMakerSite(); }
void TForm1::N3Click() { close(); }

// Fires once per start and then switches itself off. Without the no-repeat rule it shows the first
// list entry and takes no draw.
void TForm1::TimerMpicTimer() {
    if (FileList.count() >= 1 && CheckBoxNoRepeat.checked())
        Timer_BiZhiGengHuanTimer();  // the round's first picture: the first change counts in it
    else if (FileList.count() >= 1)
        changeWallpaper(FileList.item(0));
    else
        app().dialogs().showMessage(L"壁纸文件列表不能为空");
    TimerMpic.setEnabled(false);
    TimerMpic.setInterval(0);
}

void TForm1::Timer_BiZhiGengHuanTimer() {
    piccount.setText(winui::decimal(FileList.count()));
    const int n = winui::toInt(piccount.text());
    // Setting this text performs the change through the two change handlers: with 12 pictures and
    // a draw of 7, LabeledEditRandom gets "7", suijipicFILE gets FileList.item(7), and
    // changeWallpaper applies it. The preview below relies on those handlers having finished when
    // setText returns.
    LabeledEditRandom.setText(winui::decimal(drawNext(static_cast<std::uint32_t>(n))));
    Image1.loadFromFile(suijipicFILE.text());
}

// The check box is the rule in force; the plain draw goes on where it left off when the
// rule comes back to it.
std::uint32_t TForm1::drawNext(std::uint32_t count) {
    // The result is used as a position in FileList, so either generator has to stay within 0 to
    // count - 1.
    return CheckBoxNoRepeat.checked() ? shuffled_.draw(count) : generator_.draw(count);
}

// A rotation tick out of turn: the period's countdown runs on untouched.
void TForm1::NextWallpaperClick() {
    if (FileList.count() == 0) {
        app().dialogs().showMessage(L"壁纸文件列表不能为空");
        return;
    }
    Timer_BiZhiGengHuanTimer();
}

void TForm1::LabeledEditRandomChange() {
    suijipicFILE.setText(FileList.item(winui::toInt(LabeledEditRandom.text())));
}

void TForm1::suijipicFILEChange() { changeWallpaper(suijipicFILE.text()); }

settings::MonitorSettings TForm1::monitorSettings() const {
    // With nothing selected the index is negative, and std::max turns it into 0, the first fit
    // mode. The cast is valid only while the combo box entries keep the order of core::FitMode.
    return {.perMonitor = CheckBoxPerMonitor.checked(),
            .fitMode = static_cast<core::FitMode>(std::max(ComboBoxFitMode.selectedIndex(), 0))};
}

void TForm1::showMonitorSettings(const settings::MonitorSettings& monitorSettings) {
    CheckBoxPerMonitor.setChecked(monitorSettings.perMonitor);
    ComboBoxFitMode.setSelectedIndex(static_cast<int>(monitorSettings.fitMode));
}

void TForm1::changeWallpaper(const std::string& picture) {
    const settings::MonitorSettings chosen = monitorSettings();
    if (!chosen.perMonitor) {
        ApplyWallpaper(picture);
        return;
    }
    // Pictures for the other monitors come from the same draw as the rotation, so in a round
    // without repeats one change can use up several pictures. The callback reads FileList
    // directly; going through LabeledEditRandom would call changeWallpaper again from within
    // itself.
    ApplyMonitorWallpapers(*display_,
                           {.primaryPicture = picture,
                            .nextPicture = [this] { return FileList.item(static_cast<int>(drawNext(
                                                        static_cast<std::uint32_t>(FileList.count())))); },
                            .fitMode = chosen.fitMode,
                            .composedPath = place_.folder + "Monitors.bmp"});
}

void TForm1::TimerHideSysIcoTimer() {
    // Switched off first, so the window is hidden once and not every two seconds.
    TimerHideSysIco.setEnabled(false);
    TimerHideSysIco.setInterval(0);
    ButtonSysICO.click();
}

void TForm1::CoolTrayIcon1Click() {
    ShowWindow(handle(), SW_HIDE);
    ShowWindow(handle(), SW_SHOW);
    // Undoes the setShowMainForm(false) of an automatic start.
    app().setShowMainForm(true);
    show();
    repaint();
}

void TForm1::N4Click() { CoolTrayIcon1Click(); }

void TForm1::N5Click() {
    ShowWindow(handle(), SW_SHOW);
    ShowWindow(handle(), SW_HIDE);
}

// Hides the window without closing it, so the timers and the tray icon go on working.
void TForm1::ButtonSysICOClick() { ShowWindow(handle(), SW_HIDE); }
