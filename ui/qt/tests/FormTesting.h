// What the window's tests share.
#pragma once

#include <QLineEdit>
#include <QStringList>

#include "MessageBoxes.h"

// Remembers what the window asked to show and returns at once, as if the user had
// pressed OK.
class RecordingBoxes final : public MessageBoxes {
public:
    QStringList messages;
    QStringList errors;
    void message(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
};

// The line edit that holds a field's text: the field itself or, in the spin field, its part.
inline QLineEdit* textOf(QWidget* field)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit;
    return field == nullptr ? nullptr : field->findChild<QLineEdit*>("qt_spinbox_lineedit");
}
