// The NFZ branch field: a spin field whose text is the truth, not a number behind it.
#pragma once

#include <QAbstractSpinBox>

#include "OddzialRules.h"

// QSpinBox keeps an int and rewrites its text from it on every focus change, so a pasted
// "abc" or a typed "20" could never stay as typed. QAbstractSpinBox with no value type
// leaves the text alone; this class calls the field's rules at the events they belong to.
class OddzialSpinBox final : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int minimum = kalmoro::oddzial::minimum;
    static constexpr int maximum = kalmoro::oddzial::maximum;

    explicit OddzialSpinBox(QWidget* parent = nullptr);

    // The text as a whole number, or the minimum when it is not one.
    int number() const;

    // What losing the focus does: a whole number outside the range becomes the nearer
    // bound; any other text stays.
    void applyRange();

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool mayBeTyped(const QString& text) const;
};
