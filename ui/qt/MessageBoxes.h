// The window's modal boxes, behind a seam that tests can watch and answer.
#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Each returns when the user has closed the box. Texts are shown as plain text.
    virtual void message(QWidget* parent, const QString& text) = 0;  // OK button, no icon
    virtual void error(QWidget* parent, const QString& text) = 0;    // OK button, error icon
};

// Real modal boxes, captioned with the program's title. Each kind of box is made once
// per parent and shown again with each new text: every box made anew left memory behind
// in Qt's window handling, about 1.9 KB a box.
class ModalMessageBoxes final : public MessageBoxes {
public:
    ModalMessageBoxes() = default;
    ModalMessageBoxes(const ModalMessageBoxes&) = delete;
    ModalMessageBoxes& operator=(const ModalMessageBoxes&) = delete;
    ~ModalMessageBoxes() override;

    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;

private:
    // The parent owns the box; the pointer clears when the parent deletes it.
    QPointer<QMessageBox> message_;
    QPointer<QMessageBox> error_;
};
