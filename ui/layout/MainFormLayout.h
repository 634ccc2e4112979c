// The main window as data: its controls, their places, texts, fonts and tab order. Both
// front ends build their window from this one table, and their tests check the built
// window against it, so a place or a tab position changes here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kalmoro::layout {

// Every control, in the order of the table.
enum class Control : int {
    Label1, GroupBox1, Label2, Label3, cbLekarz, lSW, Label4, eLogin, eHaslo, eSW, seOddzial,
    BitBtn1, GroupBox2, Label5, ePesel, BitBtn2, mUpr, BitBtn3,
};
inline constexpr std::size_t kControlCount = 18;

constexpr std::size_t indexOf(Control control) { return static_cast<std::size_t>(control); }

// A label has no frame and takes no focus; a memo is read-only, wraps long lines and has
// no scroll bars; a spin field is an edit with arrows that step a whole number.
enum class Kind { label, groupBox, checkBox, edit, spin, button, memo };

enum class Font { regular, bold, fixed };

struct FontFace {
    std::string_view face;
    int points;
    bool bold;
    bool centralEuropean;  // asks for the Central European character set
    bool fixedPitch;       // where the face is missing, a fixed-pitch one stands in
};

// Left, top, width and height in pixels at 96 dpi, inside the parent's client area.
// Width and height 0: the control sizes itself to its one line of text.
struct Place {
    int left;
    int top;
    int width;
    int height;
    constexpr bool fitsText() const { return width == 0 && height == 0; }
};

struct ControlRow {
    Control control;
    std::string_view name;
    Kind kind;
    std::optional<Control> parent;  // none: the window itself
    Place place;
    std::string_view text;          // UTF-8
    std::optional<int> tabOrder;    // within the parent; none: takes no focus
    Font font;
    bool masked = false;            // shows a mask character for each one typed
    std::optional<Control> names{}; // the field a label names, for assistive technology
};

struct WindowRow {
    std::string_view name;
    std::string_view caption;
    int clientWidth;
    int clientHeight;
    Font font;  // what every control uses unless its row says otherwise
};

inline constexpr WindowRow kWindow{"MainForm", "MainForm", 476, 479, Font::regular};

inline constexpr std::array<FontFace, 3> kFonts{{
    {"Tahoma", 8, false, false, false},
    {"Tahoma", 8, true, false, false},
    // The name lines of a check line up only in a fixed-pitch font.
    {"Courier New", 8, false, true, true},
}};

constexpr const FontFace& fontFace(Font font) { return kFonts[static_cast<std::size_t>(font)]; }

inline constexpr std::array<ControlRow, kControlCount> kControls = [] {
    using enum Control;
    using enum Kind;
    return std::array<ControlRow, kControlCount>{{
    {Label1, "Label1", label, {}, {8, 8, 0, 0}, "Przykład wykorzystania biblioteki Kalmoro.", {}, Font::regular},
    {GroupBox1, "GroupBox1", groupBox, {}, {16, 40, 449, 145}, "LOGOWANIE", 0, Font::bold},
    {Label2, "Label2", label, GroupBox1, {16, 16, 105, 21}, "Login:", {}, Font::regular, false, eLogin},
    {Label3, "Label3", label, GroupBox1, {16, 40, 105, 21}, "Hasło:", {}, Font::regular, false, eHaslo},
    {cbLekarz, "cbLekarz", checkBox, GroupBox1, {16, 64, 97, 21}, "Lekarz", 0, Font::regular},
    {lSW, "lSW", label, GroupBox1, {16, 88, 105, 21}, "Identyfikator:", {}, Font::regular, false, eSW},
    {Label4, "Label4", label, GroupBox1, {16, 112, 105, 21}, "Oddział NFZ:", {}, Font::regular, false, seOddzial},
    {eLogin, "eLogin", edit, GroupBox1, {128, 16, 185, 21}, "", 3, Font::regular},
    {eHaslo, "eHaslo", edit, GroupBox1, {128, 40, 185, 21}, "", 2, Font::regular, true},
    {eSW, "eSW", edit, GroupBox1, {128, 88, 185, 21}, "", 1, Font::regular},
    {seOddzial, "seOddzial", spin, GroupBox1, {128, 112, 185, 22}, "1", 5, Font::regular},
    {BitBtn1, "BitBtn1", button, GroupBox1, {328, 16, 113, 121}, "Zaloguj", 4, Font::regular},
    {GroupBox2, "GroupBox2", groupBox, {}, {16, 192, 449, 145}, "SPRAWDZANIE UPRAWNIEŃ", 1, Font::bold},
    {Label5, "Label5", label, GroupBox2, {16, 16, 105, 21}, "PESEL:", {}, Font::regular, false, ePesel},
    {ePesel, "ePesel", edit, GroupBox2, {128, 16, 185, 21}, "", 0, Font::regular},
    {BitBtn2, "BitBtn2", button, GroupBox2, {328, 16, 113, 121}, "Sprawdź", 1, Font::regular},
    {mUpr, "mUpr", memo, GroupBox2, {16, 40, 297, 97}, "", 2, Font::fixed},
    {BitBtn3, "BitBtn3", button, {}, {344, 352, 113, 121}, "Wyloguj", 2, Font::regular},
    }};
}();

constexpr const ControlRow& row(Control control) { return kControls[indexOf(control)]; }

// The order in which the controls are made: each parent before its children and, within
// a parent, labels that name nothing first, then the tab order, each label just before
// the field it names (which is how assistive technology pairs them by default).
std::vector<Control> creationOrder();

// The controls that Tab visits, in order: the window's by their tab order, each group
// box standing for its own controls in theirs. The first is the one focused at start.
std::vector<Control> tabChain();

}  // namespace kalmoro::layout
