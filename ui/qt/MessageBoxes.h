// The window's modal boxes, behind a seam that tests can watch and answer.
#pragma once

#include <QString>

class QWidget;

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Each returns when the user has closed the box. Texts are shown as plain text.
    virtual void message(QWidget* parent, const QString& text) = 0;  // OK button, no icon
    virtual void error(QWidget* parent, const QString& text) = 0;    // OK button, error icon
};

// Real modal boxes, captioned with the program's title.
class ModalMessageBoxes final : public MessageBoxes {
public:
    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
};
