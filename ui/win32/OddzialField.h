// The NFZ branch field: an edit whose text is the truth, with the system's up-down arrows
// beside it. The field's rules are kalmoro::oddzial's; this class hands them the system's
// events, as OddzialSpinBox does Qt's.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>

class OddzialField {
public:
    OddzialField() = default;
    OddzialField(const OddzialField&) = delete;
    OddzialField& operator=(const OddzialField&) = delete;

    // Takes over `field`, an edit, and makes its arrows with the id `arrowsId`. The field
    // must not outlive this object.
    void attach(HWND field, int arrowsId);

    // Puts the arrows beside the field as it stands now, so that field and arrows together
    // take its width and end at `right` in the parent's client area; again after each
    // change of the field's place.
    void fitArrows(int right);

    HWND arrows() const { return arrows_; }

    // The text as a whole number, or the minimum when it is not one.
    std::int32_t number() const;

    // What losing the focus does: a whole number outside the range becomes the nearer
    // bound; any other text stays.
    void applyRange();

    // What the arrows tell their parent before a step, handed on by the window; the step
    // is made from the text, and the arrows' own number stays as it was.
    LRESULT onDeltaPos(const NMUPDOWN& step);

private:
    static LRESULT CALLBACK fieldProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    HWND field_ = nullptr;
    HWND arrows_ = nullptr;
};
