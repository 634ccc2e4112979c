// The Windows main window with the real actions over the scripted fake library, one fresh
// window per test, driven in-process the way the system drives it: texts set with
// SetWindowTextW, buttons pressed with BM_CLICK, keys through IsDialogMessageW.
#include <windows.h>

#include <commctrl.h>
#include <imm.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationTitle.h"
#include "ApplicationWindow.h"
#include "ControlIds.h"
#include "ControlText.h"
#include "MainFormLayout.h"
#include "MessageBoxes.h"
#include "SystemError.h"
#include "WideText_win.h"
#include "elt_MainForm.h"
#include "fake_kalmoro.h"

namespace fake {
// The function stands in Fn's own namespace because googletest finds PrintTo by argument-dependent
// lookup. A failed comparison of call lists then prints function names instead of raw values.
void PrintTo(Fn fn, std::ostream* out) { *out << nameOf(fn); }
}  // namespace fake

using fake::Fn;
using kalmoro::layout::Control;
using kalmoro::win32::idOf;
namespace fs = std::filesystem;

namespace {

// Remembers what the window asked to show and returns at once, as if the user had
// pressed OK.
class RecordingBoxes final : public MessageBoxes {
public:
    // Texts are kept in the order shown, and the tests compare the whole list, so a box too many
    // or out of order fails as surely as a wrong text.
    std::vector<std::wstring> messages;
    std::vector<std::wstring> errors;
    void message(HWND, const std::wstring& text) override { messages.push_back(text); }
    void error(HWND, const std::wstring& text) override { errors.push_back(text); }
};

// Reads the class name as it was registered. The buffer starts zeroed, so a failed call gives an
// empty string, which matches none of the expected classes.
std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A window's rectangle in its parent's client area.
RECT placeOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    // GetWindowRect answers in screen coordinates. The count of 2 makes the RECT two points, so
    // both corners move into the parent's client area in one call.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A control that was given no font answers WM_GETFONT with null. The zeroed LOGFONTW then comes
// back, and its empty face and zero height fail the comparisons instead of passing by chance.
LOGFONTW fontOf(HWND window)
{
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (handle != nullptr) GetObjectW(handle, sizeof font, &font);
    return font;
}

// Takes the vertical resolution of the screen's device context and uses it for widths as well as
// heights. The context is borrowed from the system, so it is released before returning.
int systemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

int scaled(int pixels, int dpi = systemDpi()) { return MulDiv(pixels, dpi, USER_DEFAULT_SCREEN_DPI); }

// Runs the thread's queue through the same path as the program's message loop.
void pump(HWND dialog)
{
    // PeekMessageW does not wait, so the loop ends as soon as the queue is empty. A null dialog
    // skips the dialog manager, which is needed when the window is already gone or when characters
    // must arrive untouched.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Closing the main window posts WM_QUIT. It is dropped here so that it cannot reach a
        // later test or end a later message box's loop; a test that wants to see it has to peek
        // for it before pumping.
        if (msg.message == WM_QUIT) continue;
        if (dialog != nullptr && IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A key as the message loop would see it: down and up through the dialog manager.
void pressKey(HWND dialog, WPARAM key)
{
    for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        // The key-up flags hold a repeat count of 1 with bits 30 and 31 set, meaning the key was
        // down before and is now being released. The key-down value of 1 is the repeat count
        // alone.
        const LPARAM flags = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001u) : 1;
        // The focus is read again for the release, because the press may have moved it: after Tab
        // goes down, the key-up belongs to the newly focused control.
        MSG msg{GetFocus(), message, key, flags, GetTickCount(), {}};
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // TranslateMessage posts its WM_CHAR to the queue, so the queue is drained between press
        // and release to keep the order a real keyboard gives.
        pump(dialog);
    }
}

// Typed characters, one WM_CHAR each, as the keyboard's translation delivers them.
void type(HWND control, const std::wstring& text)
{
    // Characters go straight to the control's window procedure, past the dialog manager. That is
    // how a carriage return can reach the branch field at all instead of being taken as the Enter
    // key.
    for (wchar_t c : text) SendMessageW(control, WM_CHAR, c, 1);
}

// The function returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper
// but not the calling test, which goes on with whatever the clipboard held.
void putOnClipboard(HWND owner, const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    // SetClipboardData needs movable memory, and CF_UNICODETEXT ends with a null character. The
    // size therefore counts the terminator: "abc" takes 4 characters, or 8 bytes.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    // Once the call succeeds the memory belongs to the system, so it is not freed here.
    // EmptyClipboard has to come earlier, since it makes the given window the clipboard's owner.
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

// EnumChildWindows also visits the children of children, so the controls inside the group boxes
// are collected too. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collect(HWND child, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

// Binary mode keeps line ends and control bytes as they are on disk, which the comparison of the
// byte order mark needs. A file that cannot be opened reads as an empty string.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own, a fresh window and a fake library whose call list starts
// with that window's Create. Helpers send messages rather than post them, so a handler has
// finished by the time a helper returns and its effects can be checked at once.
class MainFormTest : public ::testing::Test {
protected:
    fs::path dir;
    RecordingBoxes boxes;
    ModalMessageBoxes modalBoxes;
    // The window keeps a reference to its message boxes, so it is declared after them and would be
    // destroyed before them even without the reset in TearDown.
    std::unique_ptr<TMainForm> form;

    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running side by side apart, and the test and suite
        // names do the same within one run. A parameterised test's name contains a slash, so its
        // folder nests deeper, and create_directories makes the whole chain.
        dir = fs::path(temp) / (L"mainform_test_" + std::to_wstring(GetCurrentProcessId())) /
              kalmoro::widen(std::string(test->name()) + "_" + test->test_suite_name());
        fs::create_directories(dir);
        open(dir, boxes);
    }

    void TearDown() override
    {
        // The window goes first, and then the queue is emptied so that the WM_QUIT of its
        // destruction does not reach the next test. The error code overload keeps a failed
        // clean-up from throwing.
        form.reset();
        pump(nullptr);
        std::error_code ignored;
        fs::remove_all(dir.parent_path(), ignored);
    }

    // Replaces the window; the old one's Kalmoro_Destroy is forgotten with the calls.
    void open(const fs::path& folder, MessageBoxes& with)
    {
        form.reset();
        pump(nullptr);
        // The reset has to stand between the two windows: after the old one, so its last call is
        // discarded, and before the new one, whose constructor already calls Create.
        fake::reset();
        form = std::make_unique<TMainForm>(kalmoro::narrow(folder.wstring()), with);
    }

    // Each control found by its id, as automation scripts find it.
    HWND control(Control c) const { return form->control(idOf(c)); }
    // The arrows have an id but no row in the layout table, so they cannot be reached through a
    // Control value.
    HWND oddzialArrows() const { return form->control(kalmoro::win32::kOddzialArrowsId); }
    std::wstring text(Control c) const { return windowText(control(c)); }
    void setText(Control c, const std::wstring& text) { SetWindowTextW(control(c), text.c_str()); }
    // BM_CLICK makes the button act out a mouse press and release, so it takes the focus and
    // notifies its parent with BN_CLICKED. Losing the focus lets the branch field correct its text
    // before the action reads it.
    void click(Control c) { SendMessageW(control(c), BM_CLICK, 0, 0); }

    fs::path confirmationFile() const { return dir / L"Potwierdzenie_eWUS.xml"; }

    static void answerInsured()
    {
        // The confirmation's length is passed beside its text, and "<potwierdzenie/>" has 16
        // characters. Both have to change together if the text does.
        fake::answerCheck({fake::record(1, "Jan", "Kowalski"), "<potwierdzenie/>", 16});
    }

    // Shown and active, as the user first sees it.
    void showAndActivate()
    {
        ShowWindow(form->handle(), SW_SHOW);
        // The system may refuse the foreground to a process that does not have it. SetActiveWindow
        // activates the window within this thread regardless, which is enough for the focus, and
        // the pump then delivers what activation queued.
        SetForegroundWindow(form->handle());
        SetActiveWindow(form->handle());
        pump(form->handle());
    }
};

TEST_F(MainFormTest, OpensHiddenAndEmptyWithTheLibraryCreated)
{
    EXPECT_FALSE(IsWindowVisible(form->handle()));
    // The whole list is compared, so the constructor must make exactly one library call and may
    // not, for instance, log in or out on its own.
    EXPECT_EQ(fake::functionsCalled(), std::vector<Fn>{Fn::Create});
    for (Control c :
         {Control::eLogin, Control::eHaslo, Control::eSW, Control::ePesel, Control::mUpr})
        EXPECT_EQ(text(c), L"") << kalmoro::layout::row(c).name;
    EXPECT_EQ(SendMessageW(control(Control::cbLekarz), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(text(Control::seOddzial), L"1");
    EXPECT_TRUE(boxes.messages.empty() && boxes.errors.empty());
}

TEST_F(MainFormTest, WindowFrame)
{
    HWND window = form->handle();
    EXPECT_EQ(windowText(window), L"MainForm");
    EXPECT_EQ(classOf(window), L"TMainForm");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetMenu(window), nullptr);
    // A window class may give a system colour instead of a brush handle, written as the colour's
    // index plus one; the plus one keeps index 0 distinct from having no brush.
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    RECT client{};
    GetClientRect(window, &client);
    // These are the client area's sizes, without caption and borders, so the expectation does not
    // depend on the system's frame metrics.
    EXPECT_EQ(client.right, scaled(476));
    EXPECT_EQ(client.bottom, scaled(479));

    // Controls keep their places when the window grows.
    SetWindowPos(window, nullptr, 0, 0, scaled(900), scaled(700), SWP_NOMOVE | SWP_NOZORDER);
    // BitBtn3 is measured after the window has grown to 900 by 700. Its unchanged left, top and
    // width show that no resize handler moves or stretches it.
    const RECT button = placeOf(control(Control::BitBtn3));
    EXPECT_EQ(button.left, scaled(344));
    EXPECT_EQ(button.top, scaled(352));
    EXPECT_EQ(button.right - button.left, scaled(113));
}

// Run again with the system's dpi raised (KALMORO_TEST_DPI), every place, size and font
// of the other tests here is expected scaled by dpi / 96.
TEST_F(MainFormTest, LaidOutForTheSystemDpi)
{
    wchar_t wanted[16] = {};
    // The function returns 0 when the variable is not set, so an ordinary run skips this test
    // instead of failing it.
    if (GetEnvironmentVariableW(L"KALMORO_TEST_DPI", wanted, 16) == 0)
        GTEST_SKIP() << "runs with KALMORO_TEST_DPI set";
    // Checks first that the process really sees the wanted dpi; if it does not, the sizes below
    // would be compared against the wrong scale.
    ASSERT_EQ(systemDpi(), _wtoi(wanted));
    const RECT button = placeOf(control(Control::BitBtn1));
    EXPECT_EQ(button.right - button.left, MulDiv(113, _wtoi(wanted), 96));
    // A negative height asks for the size of the characters without the font's internal leading.
    // Points are 1/72 inch, so 8 points give -11 at 96 dpi (10.67 rounded) and -16 at 144.
    EXPECT_EQ(fontOf(control(Control::eLogin)).lfHeight, -MulDiv(8, _wtoi(wanted), 72));
}

// Exactly the designed controls, none of them a default button, none with a mnemonic, and
// none with the ids the keyboard's Enter and Escape arrive as.
TEST_F(MainFormTest, NothingButTheDesignedControls)
{
    std::vector<HWND> all;
    EnumChildWindows(form->handle(), collect, reinterpret_cast<LPARAM>(&all));
    std::set<int> ids;
    for (HWND child : all) {
        const int id = GetDlgCtrlID(child);
        ids.insert(id);
        EXPECT_NE(id, IDOK);
        EXPECT_NE(id, IDCANCEL);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        // The button type is a number held in the low bits, not a set of flags, so it is masked
        // out and compared as a whole. Testing BS_DEFPUSHBUTTON as a bit would also match other
        // types that share it.
        if (classOf(child) == WC_BUTTONW) {
            EXPECT_NE(style & BS_TYPEMASK, BS_DEFPUSHBUTTON) << id;
        }
        // A static control treats an ampersand as a mnemonic mark unless SS_NOPREFIX is set, so
        // the style is asserted even though no current text contains one.
        if (classOf(child) == WC_STATICW) {
            EXPECT_TRUE(style & SS_NOPREFIX) << id;
        }
        EXPECT_EQ(windowText(child).find(L'&'), std::wstring::npos) << id;
    }
    // The ids form one unbroken range, spin arrows included. Comparing sets catches both a missing
    // control and a stray one; a new control needs the range's end moved with it.
    std::set<int> designed;
    for (int id = kalmoro::win32::kFirstControlId; id <= kalmoro::win32::kLastControlId; ++id)
        designed.insert(id);
    EXPECT_EQ(ids, designed);
}

namespace layout = kalmoro::layout;

// What each control of the window's table is made of here; where it stands, what it
// says and in which font come from the table itself.
struct ControlRow {
    layout::Control control;
    const wchar_t* windowClass;
    DWORD style;  // bits that must be set
    DWORD absent;  // bits that must not be
};

// Test names carry the row's name, not a dump of its bytes.
void PrintTo(const ControlRow& row, std::ostream* out) { *out << layout::row(row.control).name; }

// SS_CENTERIMAGE centres a label's single line vertically within its height, which keeps it level
// with the field beside it.
constexpr DWORD kLabel = SS_CENTERIMAGE | SS_NOPREFIX;
// ES_AUTOHSCROLL lets a one-line field take more text than fits its width; without it typing would
// stop at the right edge.
constexpr DWORD kField = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kButton = WS_TABSTOP;

// The spin field has a test of its own below.
const ControlRow kControls[] = {
    {layout::Control::Label1, WC_STATICW, SS_NOPREFIX, WS_TABSTOP},
    {layout::Control::GroupBox1, WC_BUTTONW, BS_GROUPBOX, WS_TABSTOP},
    {layout::Control::Label2, WC_STATICW, kLabel, WS_TABSTOP},
    {layout::Control::Label3, WC_STATICW, kLabel, WS_TABSTOP},
    {layout::Control::cbLekarz, WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {layout::Control::lSW, WC_STATICW, kLabel, WS_TABSTOP},
    {layout::Control::Label4, WC_STATICW, kLabel, WS_TABSTOP},
    {layout::Control::eLogin, WC_EDITW, kField, ES_PASSWORD},
    {layout::Control::eHaslo, WC_EDITW, kField | ES_PASSWORD, 0},
    {layout::Control::eSW, WC_EDITW, kField, ES_PASSWORD},
    {layout::Control::BitBtn1, WC_BUTTONW, kButton, 0},
    {layout::Control::GroupBox2, WC_BUTTONW, BS_GROUPBOX, WS_TABSTOP},
    {layout::Control::Label5, WC_STATICW, kLabel, WS_TABSTOP},
    {layout::Control::ePesel, WC_EDITW, kField, ES_PASSWORD},
    {layout::Control::BitBtn2, WC_BUTTONW, kButton, 0},
    {layout::Control::mUpr, WC_EDITW, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP,
     ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL},
    {layout::Control::BitBtn3, WC_BUTTONW, kButton, 0},
};

// Where the table puts `c` at `dpi`, in the font it gives at that dpi.
void expectPlacedAt(HWND c, const layout::ControlRow& designed, int dpi)
{
    const RECT at = placeOf(c);
    EXPECT_EQ(at.left, scaled(designed.place.left, dpi));
    EXPECT_EQ(at.top, scaled(designed.place.top, dpi));
    if (!designed.place.fitsText()) {
        EXPECT_EQ(at.right - at.left, scaled(designed.place.width, dpi));
        EXPECT_EQ(at.bottom - at.top, scaled(designed.place.height, dpi));
    } else {
        // Sized to its one line in its own font.
        const std::wstring text = kalmoro::widen(designed.text);
        HDC dc = GetDC(c);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
        SIZE fit{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &fit);
        SelectObject(dc, old);
        ReleaseDC(c, dc);
        EXPECT_EQ(at.right - at.left, fit.cx);
        EXPECT_EQ(at.bottom - at.top, fit.cy);
    }
    const LOGFONTW font = fontOf(c);
    const layout::FontFace& face = layout::fontFace(designed.font);
    EXPECT_EQ(font.lfFaceName, kalmoro::widen(face.face));
    EXPECT_EQ(font.lfHeight, -MulDiv(face.points, dpi, 72));
    EXPECT_EQ(font.lfWeight, face.bold ? FW_BOLD : FW_NORMAL);
    if (face.centralEuropean) {
        EXPECT_EQ(font.lfCharSet, EASTEUROPE_CHARSET);
    }
}

// The branch field and its arrows fill the field's designed place together.
void expectSpinFieldPlacedAt(HWND field, HWND arrows, int dpi)
{
    const layout::Place& designed = layout::row(layout::Control::seOddzial).place;
    RECT both{};
    const RECT a = placeOf(field), b = placeOf(arrows);
    UnionRect(&both, &a, &b);
    EXPECT_EQ(both.left, scaled(designed.left, dpi));
    EXPECT_EQ(both.top, scaled(designed.top, dpi));
    EXPECT_EQ(both.right - both.left, scaled(designed.width, dpi));
    EXPECT_EQ(both.bottom - both.top, scaled(designed.height, dpi));
}

// Combining the fixture with the parameter gives each row its own new window, so one row's checks
// cannot disturb the next.
class ControlTable : public MainFormTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlTable, ClassParentPlaceStyleTextAndFont)
{
    const ControlRow& row = GetParam();
    const layout::ControlRow& designed = layout::row(row.control);
    const std::wstring designedText = kalmoro::widen(designed.text);
    HWND c = form->controlOf(row.control);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(classOf(c), row.windowClass);
    EXPECT_EQ(GetParent(c), designed.parent ? form->controlOf(*designed.parent) : form->handle());
    expectPlacedAt(c, designed, systemDpi());
    const DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    EXPECT_EQ(style & row.style, row.style) << std::hex << style;
    EXPECT_EQ(style & row.absent, 0u) << std::hex << style;
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_EQ(windowText(c), designedText);
    if (designed.kind == layout::Kind::groupBox) {
        EXPECT_TRUE(GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    }
    // Assistive technology names a field after the label just before it.
    if (designed.names) {
        EXPECT_EQ(GetWindow(form->controlOf(*designed.names), GW_HWNDPREV), c);
    }
}

INSTANTIATE_TEST_SUITE_P(Designed, ControlTable, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<ControlRow>& info) {
                             // The returned text becomes part of the test's name, so it has to be
                             // unique and hold only characters googletest allows there, which the
                             // table's identifier-like names do.
                             return std::string(layout::row(info.param.control).name);
                         });

// The spin field is an edit with arrows beside it; together they fill the designed place.
TEST_F(MainFormTest, SpinFieldIsAnEditWithItsArrows)
{
    HWND field = control(Control::seOddzial);
    HWND arrows = oddzialArrows();
    EXPECT_EQ(classOf(field), WC_EDITW);
    EXPECT_EQ(classOf(arrows), UPDOWN_CLASSW);
    EXPECT_EQ(GetParent(arrows), control(Control::GroupBox1));
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(arrows, UDM_GETBUDDY, 0, 0)), field);
    int low = 0, high = 0;
    SendMessageW(arrows, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 16);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(arrows, GWL_STYLE));
    EXPECT_TRUE(style & UDS_ARROWKEYS);
    EXPECT_FALSE(style & UDS_SETBUDDYINT);
    EXPECT_TRUE(GetWindowLongW(field, GWL_STYLE) & WS_TABSTOP);
    EXPECT_FALSE(style & WS_TABSTOP);

    expectSpinFieldPlacedAt(field, arrows, systemDpi());
    EXPECT_EQ(fontOf(field).lfWeight, FW_NORMAL);
}

std::set<HFONT> fontsOf(const TMainForm& form)
{
    std::set<HFONT> fonts;
    for (const layout::ControlRow& row : layout::kControls)
        fonts.insert(reinterpret_cast<HFONT>(SendMessageW(form.controlOf(row.control), WM_GETFONT, 0, 0)));
    return fonts;
}

// The program's manifest (which this test carries too) makes the window aware of each
// monitor's dpi, so the system tells it of a change rather than stretching its picture.
// (Wine 8 knows no second version of per-monitor awareness: it reports the first.)
TEST_F(MainFormTest, IsAwareOfEachMonitorsDpi)
{
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(form->handle())),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(static_cast<int>(GetDpiForWindow(form->handle())), systemDpi());
}

// A move to a monitor of another dpi, as the system tells it: every control where the
// table puts it at the new dpi, in fonts made for it, the window where the system
// suggests, and the fonts of the dpi before freed. Up from the system's dpi, further up,
// below it, and back.
TEST_F(MainFormTest, LaysItselfOutAgainWhenTheDpiChanges)
{
    for (const int dpi : {144, 192, 96, systemDpi()}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
        const std::set<HFONT> before = fontsOf(*form);
        // A place of its own for each dpi, within the session's 1024x768 screen, which
        // bounds a window's size.
        RECT suggested{dpi / 4, dpi / 8, dpi / 4 + 400 + dpi, dpi / 8 + 300 + dpi};
        EXPECT_EQ(SendMessageW(form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                               reinterpret_cast<LPARAM>(&suggested)),
                  0);
        RECT frame{};
        GetWindowRect(form->handle(), &frame);
        EXPECT_TRUE(EqualRect(&frame, &suggested))
            << frame.left << "," << frame.top << " " << frame.right - frame.left << "x" << frame.bottom - frame.top;
        for (const layout::ControlRow& row : layout::kControls) {
            SCOPED_TRACE(row.name);
            HWND c = form->controlOf(row.control);
            if (row.kind == layout::Kind::spin) {
                expectSpinFieldPlacedAt(c, oddzialArrows(), dpi);
                EXPECT_EQ(fontOf(c).lfHeight, -MulDiv(layout::fontFace(row.font).points, dpi, 72));
            } else {
                expectPlacedAt(c, row, dpi);
            }
        }
        const std::set<HFONT> after = fontsOf(*form);
        EXPECT_EQ(after.size(), layout::kFonts.size());
        for (HFONT font : before) {
            EXPECT_FALSE(after.contains(font));
            EXPECT_EQ(GetObjectType(font), 0u) << "a font of the dpi before is still there";
        }
    }
}

// Tab goes round the table's chain and back, from its first control to its first again.
TEST_F(MainFormTest, TabChainFollowsTheDesignedOrder)
{
    std::vector<layout::Control> chain = layout::tabChain();
    // Repeating the first control closes the circle. For a chain A, B, C the list is A, B, C, A:
    // the forward walk from A visits B, C, A, and the backward walk, starting one before the end,
    // visits C, B, A.
    chain.push_back(chain.front());
    HWND at = form->controlOf(chain.front());
    for (auto next = chain.begin() + 1; next != chain.end(); ++next) {
        at = GetNextDlgTabItem(form->handle(), at, FALSE);
        EXPECT_EQ(at, form->controlOf(*next)) << layout::row(*next).name;
    }
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        at = GetNextDlgTabItem(form->handle(), at, TRUE);
        EXPECT_EQ(at, form->controlOf(*it)) << layout::row(*it).name;
    }
}

// The real keyboard path: the focus starts on cbLekarz and Tab walks the chain through
// the memo, which would otherwise keep the Tab key for itself.
TEST_F(MainFormTest, FocusStartsOnLekarzAndTabLeavesTheMemo)
{
    showAndActivate();
    EXPECT_EQ(GetFocus(), control(Control::cbLekarz));
    // Starting from BitBtn2 puts the memo one Tab away, so the second Tab is pressed inside it.
    // The empty text checked at the end shows that the key was not inserted as a character.
    SetFocus(control(Control::BitBtn2));
    pressKey(form->handle(), VK_TAB);
    EXPECT_EQ(GetFocus(), control(Control::mUpr));
    pressKey(form->handle(), VK_TAB);
    EXPECT_EQ(GetFocus(), control(Control::BitBtn3));
    EXPECT_EQ(text(Control::mUpr), L"");
}

TEST_F(MainFormTest, EnterPressesOnlyAFocusedButtonAndEscapeNothing)
{
    showAndActivate();
    fake::answerLogin({1, {}});
    // The dialog manager turns Enter into an IDOK command and Escape into IDCANCEL when no button
    // has the focus. The unchanged call list shows that neither command presses a button, and the
    // last check that Escape does not close the window.
    for (Control c :
         {Control::eLogin, Control::ePesel, Control::cbLekarz, Control::mUpr, Control::seOddzial}) {
        SetFocus(control(c));
        pressKey(form->handle(), VK_RETURN);
        pressKey(form->handle(), VK_ESCAPE);
    }
    EXPECT_EQ(fake::functionsCalled(), std::vector<Fn>{Fn::Create});
    EXPECT_EQ(text(Control::seOddzial), L"1");
    EXPECT_TRUE(IsWindow(form->handle()));

    SetFocus(control(Control::BitBtn1));
    pressKey(form->handle(), VK_RETURN);
    SetFocus(control(Control::BitBtn3));
    // A button pressed with the space bar clicks on the key's release, so this relies on pressKey
    // sending both halves.
    pressKey(form->handle(), VK_SPACE);
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login, Fn::Logout}));
    EXPECT_EQ(boxes.messages, std::vector<std::wstring>{L"Zalogowany."});
}

// The rules themselves are tested with the actions; these rows show the field applies
// them to keys, on losing the focus and when read.
struct BranchCase {
    const char* name;
    std::wstring typed;
    std::wstring shown;  // once the focus has left the field
    // The number the library receives at login, which can differ from what the field shows: a text
    // that is no whole number stays visible but is read as 1.
    int branch;
};

void PrintTo(const BranchCase& row, std::ostream* out) { *out << row.name; }

class BranchTyped : public MainFormTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(BranchTyped, ReachesTheLoginAsTheFieldReadsIt)
{
    const BranchCase& c = GetParam();
    HWND field = control(Control::seOddzial);
    SetFocus(field);
    // Selecting everything makes the first typed character replace the initial "1"; otherwise the
    // new digits would join it and form another number.
    SendMessageW(field, EM_SETSEL, 0, -1);
    type(field, c.typed);
    click(Control::BitBtn1);
    EXPECT_EQ(text(Control::seOddzial), c.shown);
    // This is an assertion, not an expectation, because the next line takes the last call and
    // reads its branch, which means something only if that call is the login.
    ASSERT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
    EXPECT_EQ(fake::calls().back().oddzial, c.branch);
}

// The decimal separator comes from the user's locale, so the test holds on machines that write 2,5
// as well as on those that write 2.5.
std::wstring separator()
{
    wchar_t s[8] = {};
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, s, 8);
    return s;
}

// The last row shows the two halves of the rule. The separator passes the key filter, so "2,5" is
// kept on leaving the field, yet it is no whole number and the login gets 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, BranchTyped,
    ::testing::Values(BranchCase{"AboveTheRangeBecomes16", L"20", L"16", 16},
                      BranchCase{"ZeroBecomes1", L"0", L"1", 1},
                      BranchCase{"LettersAndBlanksAreDropped", L"1a b5", L"15", 15},
                      BranchCase{"EnterIsDropped", L"1\r3", L"13", 13},
                      BranchCase{"LocaleDecimalNumberStaysAndReadsAs1",
                                 L"2" + separator() + L"5", L"2" + separator() + L"5", 1}),
    [](const ::testing::TestParamInfo<BranchCase>& info) { return std::string(info.param.name); });

// However "Zaloguj" is pressed, even by a command that moves no focus, the login reads
// a number from the range.
TEST_F(MainFormTest, BranchRangeHoldsForAPressWithoutFocus)
{
    HWND field = control(Control::seOddzial);
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
    type(field, L"20");
    // Sending the notification by hand leaves out the focus change a click would bring. The
    // correction to 16 therefore has to happen when the action reads the field, not when the field
    // loses the focus.
    SendMessageW(form->handle(), WM_COMMAND, MAKEWPARAM(idOf(Control::BitBtn1), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control(Control::BitBtn1)));
    EXPECT_EQ(GetFocus(), field);
    ASSERT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
    EXPECT_EQ(fake::calls().back().oddzial, 16);
    EXPECT_EQ(text(Control::seOddzial), L"16");
}

TEST_F(MainFormTest, ComposedCharactersAreFilteredAsTyped)
{
    HWND field = control(Control::seOddzial);
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
    for (wchar_t c : std::wstring(L"é7ó")) SendMessageW(field, WM_IME_CHAR, c, 1);
    pump(nullptr);  // the system may post them on as WM_CHAR
    EXPECT_EQ(text(Control::seOddzial), L"7");
}

// What an input method commits reaches the edit as WM_IME_COMPOSITION with a result
// string, which Windows' edit inserts whole (Wine's turns it into WM_IME_CHAR instead).
TEST_F(MainFormTest, CommittedCompositionIsFilteredAsTyped)
{
    HWND field = control(Control::seOddzial);
    showAndActivate();
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
    HIMC context = ImmGetContext(field);
    // Without an input context there is nothing to compose in, so the test ends here rather than
    // passing a null handle on.
    ASSERT_NE(context, nullptr);
    std::wstring composed = L"é1ó2x";
    // The length is counted in bytes, not characters: the five characters here take 10.
    ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, composed.data(),
                                         static_cast<DWORD>(composed.size() * sizeof(wchar_t)),
                                         nullptr, 0));
    // Completing the composition commits its text, the step an input method takes when the user
    // accepts a word. The field must then keep the digits 1 and 2 and drop the rest.
    ASSERT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
    ImmReleaseContext(field, context);
    pump(form->handle());
    EXPECT_EQ(text(Control::seOddzial), L"12");
}

TEST_F(MainFormTest, PastedBranchIsKeptAndReadAsOne)
{
    HWND field = control(Control::seOddzial);
    putOnClipboard(form->handle(), L"abc");
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
    // Unlike typed keys, pasted text is not filtered, so letters do get into the field. Leaving it
    // does not correct them either, and the login falls back to 1.
    SendMessageW(field, WM_PASTE, 0, 0);
    EXPECT_EQ(text(Control::seOddzial), L"abc");
    SetFocus(control(Control::ePesel));
    EXPECT_EQ(text(Control::seOddzial), L"abc");
    click(Control::BitBtn1);
    ASSERT_EQ(fake::calls().back().fn, Fn::Login);
    EXPECT_EQ(fake::calls().back().oddzial, 1);
}

// One row of the stepping test: the starting text, the direction, the means of stepping and the
// text expected at the end.
struct StepCase {
    const char* name;
    std::wstring start;
    bool up;
    bool arrowButton;  // else the Up or Down key
    std::wstring after;  // after three steps
};

void PrintTo(const StepCase& row, std::ostream* out) { *out << row.name; }

class BranchSteps : public MainFormTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(BranchSteps, StopAtTheBounds)
{
    const StepCase& c = GetParam();
    HWND field = control(Control::seOddzial);
    HWND arrows = oddzialArrows();
    // The text is set directly, past the key filter, which is the way to start from values such as
    // "40" or "abc".
    setText(Control::seOddzial, c.start);
    SetFocus(field);
    RECT r{};
    GetClientRect(arrows, &r);
    // The up arrow fills the upper half of the control and the down arrow the lower, so the click
    // aims at a quarter or three quarters of the height: with a height of 22, y is 5 or 16.
    const LPARAM point = MAKELPARAM(r.right / 2, c.up ? r.bottom / 4 : r.bottom * 3 / 4);
    for (int i = 0; i < 3; ++i) {
        if (c.arrowButton) {
            SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, point);
            // The release follows the press at once, so the arrow's auto-repeat has no time to
            // start and one click stays one step.
            SendMessageW(arrows, WM_LBUTTONUP, 0, point);
        } else {
            SendMessageW(field, WM_KEYDOWN, c.up ? VK_UP : VK_DOWN, 1);
            SendMessageW(field, WM_KEYUP, c.up ? VK_UP : VK_DOWN, static_cast<LPARAM>(0xC0000001u));
        }
    }
    EXPECT_EQ(text(Control::seOddzial), c.after);
}

// Three steps down from "40" go to 16, 15 and 14: the first is spent on coming back into the
// range. "abc" counts as 1, so three steps up give 2, 3 and 4. From "15" upwards the first step
// reaches 16 and the other two change nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, BranchSteps,
    ::testing::Values(StepCase{"UpKeyStopsAt16", L"15", true, false, L"16"},
                      StepCase{"DownKeyStopsAt1", L"2", false, false, L"1"},
                      StepCase{"UpArrowStopsAt16", L"14", true, true, L"16"},
                      StepCase{"DownArrowStopsAt1", L"3", false, true, L"1"},
                      StepCase{"UpStepsBy1", L"5", true, false, L"8"},
                      StepCase{"DownFromAboveTheRangeStepsFrom16", L"40", false, false, L"14"},
                      StepCase{"UpFromATextThatIsNoNumberStartsAt1", L"abc", true, true, L"4"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, MemoIsReadOnlyAndWraps)
{
    HWND memo = control(Control::mUpr);
    form->addMemoLine("Pacjent ubezpieczony.");
    // A memo line ends with a line break, so the edit counts the empty line after it as well and
    // one short line gives 2. A single longer line can exceed that count only by wrapping.
    const LRESULT shortLines = SendMessageW(memo, EM_GETLINECOUNT, 0, 0);
    putOnClipboard(form->handle(), L"wklejone");
    SetFocus(memo);
    // A letter, a backspace, a paste and the Delete key are the ways a user could alter the text;
    // the read-only style has to stop all four.
    type(memo, L"x\b");
    SendMessageW(memo, WM_PASTE, 0, 0);
    SendMessageW(memo, WM_KEYDOWN, VK_DELETE, 1);
    EXPECT_EQ(text(Control::mUpr), L"Pacjent ubezpieczony.\r\n");

    form->clearMemo();
    form->addMemoLine("Pacjent NIE ubezpieczony. Pacjent NIE ubezpieczony. Pacjent NIE ubezpieczony.");
    EXPECT_GT(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), shortLines);
}

// One row of the login test: whether the library accepts, the error text it returns, and the
// message the user must see.
struct LoginCase {
    const char* name;
    bool accepted;
    std::string blad;  // CP1250, as the library fills it
    std::wstring message;
};

void PrintTo(const LoginCase& row, std::ostream* out) { *out << row.name; }

class Login : public MainFormTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Login, SendsTheFieldsAndShowsTheAnswer)
{
    const LoginCase& c = GetParam();
    form->addMemoLine("Pacjent ubezpieczony.");
    fake::answerLogin({c.accepted ? KalmoroBool{1} : KalmoroBool{0}, c.blad});
    setText(Control::eLogin, L"lekarz1");
    setText(Control::eHaslo, L"hasło");
    setText(Control::eSW, L"Łódź");
    // The box starts unchecked, so a single click checks it, and the login must then carry 1 for
    // lekarz.
    click(Control::cbLekarz);
    click(Control::BitBtn1);

    ASSERT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
    const fake::Call& login = fake::calls().back();
    // The library receives CP1250 bytes, in which ł is B3, Ł is A3, ó is F3 and ź is 9F. The
    // literal is split before the d because a hex escape takes in every hex digit after it, and
    // \xF3d would be read as one number.
    EXPECT_EQ(login.texts, (std::vector<std::optional<std::string>>{
                               "lekarz1", "has\xB3o", "\xA3\xF3" "d\x9F"}));
    EXPECT_EQ(login.lekarz, KalmoroBool{1});
    EXPECT_EQ(login.oddzial, 1);
    EXPECT_EQ(boxes.messages, std::vector<std::wstring>{c.message});
    EXPECT_TRUE(boxes.errors.empty());
    // The login leaves the window as it was.
    EXPECT_EQ(text(Control::eLogin), L"lekarz1");
    EXPECT_EQ(text(Control::eHaslo), L"hasło");
    EXPECT_EQ(text(Control::mUpr), L"Pacjent ubezpieczony.\r\n");
}

// The refused row covers the conversion back: byte B3 in the library's text must appear as ł in
// the message, after the fixed beginning.
INSTANTIATE_TEST_SUITE_P(
    Answers, Login,
    ::testing::Values(LoginCase{"Accepted", true, "", L"Zalogowany."},
                      LoginCase{"RefusedWithTheLibrarysText", false, "Z\xB3y login lub has\xB3o",
                                L"Wystąpił błąd: Zły login lub hasło"}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, CheckFillsTheMemoAndSavesTheConfirmation)
{
    setText(Control::ePesel, L"79060804378");
    answerInsured();
    click(Control::BitBtn2);

    EXPECT_EQ(fake::calls().back().fn, Fn::Sprawdz);
    EXPECT_EQ(fake::calls().back().texts, (std::vector<std::optional<std::string>>{"79060804378"}));
    EXPECT_EQ(text(Control::mUpr), L"Pacjent ubezpieczony.\r\nImię:     Jan\r\nNazwisko: Kowalski\r\n");
    EXPECT_EQ(boxes.messages, std::vector<std::wstring>{L"Potwierdzenie zaostało zapisane w pliku \"" +
                                                        confirmationFile().wstring() + L"\"."});
    // The file is a two-byte mark, FF FE, followed by the library's 16 bytes unchanged: 18 bytes
    // in all, with no widening of the text.
    EXPECT_EQ(fileBytes(confirmationFile()), "\xFF\xFE<potwierdzenie/>");

    // The second check answers with a patient who is not found. The memo is replaced rather than
    // extended, and the count of messages stays at 1 because nothing was saved.
    fake::answerCheck({fake::record(0), {}, 0});
    click(Control::BitBtn2);
    EXPECT_EQ(text(Control::mUpr), L"Brak pacjenta w CWU.\r\n");
    EXPECT_EQ(boxes.messages.size(), 1u);
}

// Which cursor is current: "wait", "arrow", "before" (the one the test set) or "other".
const char* cursorNow(HCURSOR before)
{
    // LoadCursorW returns the same shared handle for a system cursor on every call, so handles can
    // be compared directly and need no freeing.
    const HCURSOR cursor = GetCursor();
    if (cursor == LoadCursorW(nullptr, IDC_WAIT)) return "wait";
    if (cursor == LoadCursorW(nullptr, IDC_ARROW)) return "arrow";
    return cursor == before ? "before" : "other";
}

// Notes the cursor at each box and returns at once, as if the user had pressed OK.
class CursorAtBoxes final : public MessageBoxes {
public:
    CursorAtBoxes(std::vector<std::string>& seen, HCURSOR before) : seen_(seen), before_(before) {}
    void message(HWND, const std::wstring&) override { note("message box: "); }
    void error(HWND, const std::wstring&) override { note("error box: "); }

private:
    void note(const char* box) { seen_.push_back(box + std::string(cursorNow(before_))); }

    // This is the test's own list, shared with the hook on library calls, so boxes and calls land
    // in one sequence and their order can be checked.
    std::vector<std::string>& seen_;
    HCURSOR before_;
};

// The system's wait cursor stands while the library works, from the window's start to its
// end; the cursor from before is back after each call, before any box, and the mouse's
// next move over the window brings its class cursor.
TEST_F(MainFormTest, WaitCursorOnlyWhileTheLibraryWorks)
{
    const HCURSOR before = LoadCursorW(nullptr, IDC_CROSS);  // none the window sets itself
    std::vector<std::string> seen;
    CursorAtBoxes cursorAtBoxes(seen, before);
    // The steps of open() are written out here because the hook and the cursor must be set after
    // the fake's reset and before the constructor, which already calls Create.
    form.reset();
    pump(nullptr);
    fake::reset();
    fake::duringCalls([&seen, before](Fn fn) {
        seen.push_back(std::string(fake::nameOf(fn)) + ": " + cursorNow(before));
    });
    SetCursor(before);
    // The folder does not exist, so saving the confirmation fails and the second button brings up
    // an error box, while the first shows an ordinary message.
    const fs::path missing = dir / L"missing";
    form = std::make_unique<TMainForm>(kalmoro::narrow(missing.wstring()), cursorAtBoxes);
    fake::answerLogin({1, {}});
    answerInsured();
    for (const auto& [button, name] : {std::pair{Control::BitBtn1, "BitBtn1"},
                                       std::pair{Control::BitBtn2, "BitBtn2"},
                                       std::pair{Control::BitBtn3, "BitBtn3"}}) {
        click(button);
        seen.push_back(std::string(name) + " done: " + cursorNow(before));
    }
    // This is what the system sends when the mouse moves over the client area: the hit-test code
    // in the low word, the mouse message in the high one.
    SendMessageW(form->handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(form->handle()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    seen.push_back(std::string("mouse moved: ") + cursorNow(before));
    // The window refers to cursorAtBoxes, a local variable, so it has to be destroyed before the
    // test returns; TearDown would be too late.
    form.reset();
    // The hook captured the local list by reference and is removed before that list goes out of
    // scope.
    fake::duringCalls({});
    seen.push_back(std::string("closed: ") + cursorNow(before));

    // The last entry is an arrow and not the test's own cursor, because the mouse move had already
    // changed it before Destroy began, and the cursor restored is the one from just before the
    // call.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Create: wait",
                        "Login: wait", "message box: before", "BitBtn1 done: before",
                        "Sprawdz: wait", "error box: before", "BitBtn2 done: before",
                        "Logout: wait", "BitBtn3 done: before",
                        "mouse moved: arrow",
                        "Destroy: wait", "closed: arrow"}));
}

TEST_F(MainFormTest, LogoutLeavesTheWindowAsItWas)
{
    setText(Control::eLogin, L"lekarz1");
    form->addMemoLine("Jakiś błąd.");
    click(Control::BitBtn3);
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Logout}));
    EXPECT_TRUE(boxes.messages.empty() && boxes.errors.empty());
    EXPECT_EQ(text(Control::eLogin), L"lekarz1");
    EXPECT_EQ(text(Control::mUpr), L"Jakiś błąd.\r\n");
}

// The error is caught where the button's event is handled; the window goes on.
TEST_F(MainFormTest, FailedSaveShowsTheErrorWithAFullStopAndTheWindowGoesOn)
{
    const fs::path missing = dir / L"missing";
    open(missing, boxes);
    answerInsured();
    click(Control::BitBtn2);

    ASSERT_EQ(boxes.errors.size(), 1u);
    const std::wstring& error = boxes.errors.front();
    const std::wstring start =
        L"Cannot create file \"" + (missing / L"Potwierdzenie_eWUS.xml").wstring() + L"\". ";
    EXPECT_EQ(error.substr(0, start.size()), start) << kalmoro::narrow(error);
    // More than the fixed beginning and one character must follow, so the system's reason has to
    // be there and not merely a full stop.
    EXPECT_GT(error.size(), start.size() + 1);
    EXPECT_EQ(error.back(), L'.');
    // The system's own messages may already end with a full stop, so the text must gain one when
    // it is absent and not receive a second.
    EXPECT_NE(error.substr(error.size() - 2), L"..");
    EXPECT_TRUE(boxes.messages.empty());
    // Three lines for the patient and the empty line after the last break make 4. The memo is thus
    // filled before the file is written, and a failed save does not clear it.
    EXPECT_EQ(SendMessageW(control(Control::mUpr), EM_GETLINECOUNT, 0, 0), 4);

    click(Control::BitBtn3);
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Sprawdz, Fn::Logout}));
}

// What a real box looked like while it was open.
struct SeenBox {
    bool seen = false;
    std::wstring caption;
    std::wstring text;
    bool icon = false;
    std::vector<int> buttons;
    HWND owner = nullptr;
    // It starts as true so that a box that was never examined cannot pass the check for a disabled
    // owner.
    bool ownerEnabled = true;
};

SeenBox* g_seen = nullptr;  // the timer callback has no other way in

BOOL CALLBACK noteBoxControl(HWND child, LPARAM)
{
    // Controls the box holds but does not show are left out, so the lists describe what the user
    // sees.
    if (!IsWindowVisible(child)) return TRUE;
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (classOf(child) == WC_BUTTONW) g_seen->buttons.push_back(GetDlgCtrlID(child));
    if (classOf(child) == WC_STATICW && (style & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0)
        g_seen->icon = true;
    // The box's text is told apart from other static controls by its id, -1 cut to 16 bits.
    if (classOf(child) == WC_STATICW && GetDlgCtrlID(child) == 0xFFFF) g_seen->text = windowText(child);
    return TRUE;
}

BOOL CALLBACK findBox(HWND window, LPARAM found)
{
    // "#32770" is the system's window class for dialogs, message boxes included. Returning FALSE
    // ends the search at the first visible one.
    if (IsWindowVisible(window) && classOf(window) == L"#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Notes what the first box on this thread shows and presses its OK button.
void CALLBACK answerBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findBox, reinterpret_cast<LPARAM>(&box));
    // The box may not be open yet at this tick. The timer is still running, so the next tick looks
    // again.
    if (box == nullptr) return;
    // The timer stops before the box is answered, so a later tick cannot note or press anything a
    // second time.
    KillTimer(nullptr, timer);
    g_seen->seen = true;
    g_seen->caption = windowText(box);
    g_seen->owner = GetWindow(box, GW_OWNER);
    g_seen->ownerEnabled = IsWindowEnabled(g_seen->owner);
    EnumChildWindows(box, noteBoxControl, 0);
    // Pressing OK closes the box, so it comes after everything has been read from it. It also lets
    // the waiting button click in the test return.
    SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

std::wstring expectedTitle()
{
    // The title rule on this test's own file name: up to the first dot, the rest lower case.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = fs::path(path).filename().wstring();
    // Cutting at the first dot turns a name like "Abc.Def.exe" into "Abc". With no dot, find gives
    // npos and substr keeps the whole name. The first character keeps its case.
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}

struct BoxCase {
    const char* name;
    Control button;
    bool icon;
    bool errorText;  // else the library's login text
};

void PrintTo(const BoxCase& row, std::ostream* out) { *out << row.name; }

class RealBoxes : public MainFormTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(RealBoxes, ShowTheirTextCaptionAndIconWithOKOnly)
{
    const BoxCase& c = GetParam();
    const fs::path missing = dir / L"missing";
    // One window serves both rows: the refused login gives the plain message, and the missing
    // folder makes the check fail with an error.
    open(missing, modalBoxes);
    // The tags in the answer must appear literally, showing that the box does not treat the
    // library's text as markup.
    fake::answerLogin({0, "<b>Konto</b> zablokowane"});
    answerInsured();
    SeenBox seen;
    g_seen = &seen;
    // The timer belongs to no window, so its callback runs from whichever message loop is active
    // on this thread. Here that is the message box's own loop, while click() is still waiting.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, answerBox);
    click(c.button);
    // Stops the timer in case no box opened and the callback never did, since it must not run once
    // g_seen is null again.
    KillTimer(nullptr, timer);
    g_seen = nullptr;

    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.caption, expectedTitle());
    if (c.errorText)
        EXPECT_EQ(seen.text.substr(0, 19), L"Cannot create file ") << kalmoro::narrow(seen.text);
    else
        EXPECT_EQ(seen.text, L"Wystąpił błąd: <b>Konto</b> zablokowane");
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(seen.owner, form->handle());
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(form->handle()));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, RealBoxes,
    ::testing::Values(BoxCase{"MessageBoxHasNoIcon", Control::BitBtn1, false, false},
                      BoxCase{"ErrorBoxHasTheErrorIcon", Control::BitBtn2, true, true}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, ClosingDestroysTheLibraryWithoutLogout)
{
    fake::answerLogin({1, {}});
    click(Control::BitBtn1);
    showAndActivate();
    SendMessageW(form->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(form->handle()));
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login, Fn::Destroy}));
    MSG quit{};
    // The message is taken straight from the queue because pump() would discard it. This quit is
    // what ends the program's message loop when the user closes the window.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The window is gone but the object remains. Destroying the object now must not end the
    // library a second time, so the call list stays the same.
    form.reset();
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login, Fn::Destroy}));
}

// The taskbar button belongs to a window of no size titled like the boxes; the main
// window it owns keeps "MainForm", goes down and comes back with it, and closes with it.
TEST(ApplicationWindowTest, OwnsTheMainWindowOnTheTaskbar)
{
    fake::reset();
    RecordingBoxes boxes;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The owner is declared before the window it owns and so is destroyed after it; the system
    // destroys owned windows together with their owner.
    ApplicationWindow application(applicationTitle());
    TMainForm form(kalmoro::narrow(temp), boxes, application.handle());
    application.setMainWindow(form.handle());
    ShowWindow(application.handle(), SW_SHOWNOACTIVATE);
    ShowWindow(form.handle(), SW_SHOWNORMAL);
    pump(nullptr);

    EXPECT_EQ(windowText(application.handle()), L"ui_win32_mainform_test");
    EXPECT_EQ(windowText(form.handle()), L"MainForm");
    EXPECT_EQ(GetWindow(form.handle(), GW_OWNER), application.handle());
    // WS_EX_APPWINDOW would give the main window a taskbar button of its own beside its owner's.
    EXPECT_EQ(GetWindowLongPtrW(form.handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    RECT r{};
    GetWindowRect(application.handle(), &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);

    // The command goes to the main window but must minimise its owner. The system then hides the
    // owned window instead of turning it into an icon, which is why it is neither iconic nor
    // visible.
    SendMessageW(form.handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pump(nullptr);
    EXPECT_TRUE(IsIconic(application.handle()));
    EXPECT_FALSE(IsIconic(form.handle()));
    EXPECT_FALSE(IsWindowVisible(form.handle()));

    SendMessageW(application.handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
    pump(nullptr);
    EXPECT_FALSE(IsIconic(application.handle()));
    EXPECT_TRUE(IsWindowVisible(form.handle()));

    // Closing the owner closes the main window, yet the owner's window itself stays until its
    // object is destroyed. The library is ended once, without a logout.
    SendMessageW(application.handle(), WM_CLOSE, 0, 0);
    pump(nullptr);
    EXPECT_FALSE(IsWindow(form.handle()));
    EXPECT_TRUE(IsWindow(application.handle()));
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Destroy}));
}

TEST_F(MainFormTest, DestroyingTheFormRunsFormDestroyOnce)
{
    form.reset();
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Destroy}));
}

// The system refuses to make any window of this class while the hook is set.
HHOOK refusalHook = nullptr;
// Both this and the hook handle are globals because a hook procedure takes no argument of the
// test's choosing. The class must be set before the hook is installed.
const wchar_t* refusedClass = nullptr;

LRESULT CALLBACK refuseClass(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
        // The class can be given as an atom packed into the pointer, which must not be read as a
        // string, so that is ruled out first. The comparison ignores case, as the system does with
        // class names.
        if (!IS_INTRESOURCE(create->lpszClass) &&
            lstrcmpiW(create->lpszClass, refusedClass) == 0) {
            // A nonzero result makes the window's creation fail. The error code is set by hand so
            // that the test knows which reason the program should report.
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return 1;
        }
    }
    return CallNextHookEx(refusalHook, code, wParam, lParam);
}

// A control the system refuses to make fails the window's creation: the error says why,
// and the library, never started, is not ended either.
TEST(MainFormCreationTest, AControlNotMadeReportsItsErrorAndStartsNothing)
{
    fake::reset();
    RecordingBoxes boxes;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    refusedClass = UPDOWN_CLASSW;
    // The hook covers the current thread alone, so windows of other threads are made as usual, and
    // its procedure lies in this program, so no module handle is needed.
    refusalHook = SetWindowsHookExW(WH_CBT, &refuseClass, nullptr, GetCurrentThreadId());
    ASSERT_NE(refusalHook, nullptr);
    // If the constructor does not throw, this text remains and the searches below fail with it as
    // the explanation.
    std::string error = "no error";
    try {
        TMainForm form(kalmoro::narrow(temp), boxes);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The hook is removed before any check, since a failing assertion would otherwise leave later
    // tests with the class still refused.
    UnhookWindowsHookEx(refusalHook);
    MSG quit{};
    // Looked for before the pump, which would throw the message away. A window that failed to be
    // made must not tell the program to quit.
    const bool quitPosted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    pump(nullptr);

    EXPECT_NE(error.find(UPDOWN_CLASSA), std::string::npos) << error;
    EXPECT_NE(error.find(kalmoro::systemReason(ERROR_NOT_ENOUGH_QUOTA)), std::string::npos)
        << kalmoro::widen(error);
    // The reason for success would appear if the last error had been overwritten by clean-up calls
    // before it was read.
    EXPECT_EQ(error.find(kalmoro::systemReason(ERROR_SUCCESS)), std::string::npos) << error;
    EXPECT_TRUE(fake::functionsCalled().empty());
    EXPECT_FALSE(quitPosted);
    EXPECT_TRUE(boxes.errors.empty());

    // The next window is made as usual.
    TMainForm after(kalmoro::narrow(temp), boxes);
    EXPECT_EQ(fake::functionsCalled(), std::vector<Fn>{Fn::Create});
}

// The taskbar's window, refused, says why in UTF-8 as every text the program shows is.
TEST(ApplicationWindowTest, AWindowNotMadeReportsTheSystemsReason)
{
    refusedClass = L"TApplication";
    refusalHook = SetWindowsHookExW(WH_CBT, &refuseClass, nullptr, GetCurrentThreadId());
    ASSERT_NE(refusalHook, nullptr);
    std::string error = "no error";
    try {
        ApplicationWindow application(applicationTitle());
    } catch (const std::exception& e) {
        error = e.what();
    }
    UnhookWindowsHookEx(refusalHook);
    // The whole text is compared here, so both the name of the failed function and the system's
    // reason are fixed, with nothing before, between or after them.
    EXPECT_EQ(error, "CreateWindowExW: " + kalmoro::systemReason(ERROR_NOT_ENOUGH_QUOTA))
        << kalmoro::widen(error);
}

}  // namespace
