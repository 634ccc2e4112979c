// The NFZ branch field: a spin field whose text is the truth, not a number behind it.
#pragma once

#include <QAbstractSpinBox>

// QSpinBox keeps an int and rewrites its text from it on every focus change, so a pasted
// "abc" or a typed "20" could never stay as typed. QAbstractSpinBox with no value type
// leaves the text alone; this class adds only the range, the steps and the typing filter.
class OddzialSpinBox final : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int minimum = 1;
    static constexpr int maximum = 16;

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
