#include "OddzialSpinBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

OddzialSpinBox::OddzialSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QString::number(minimum));
}

int OddzialSpinBox::number() const
{
    bool ok = false;
    const int n = text().toInt(&ok);
    return ok ? n : minimum;
}

void OddzialSpinBox::stepBy(int steps)
{
    lineEdit()->setText(QString::number(std::clamp(number() + steps, minimum, maximum)));
}

QAbstractSpinBox::StepEnabled OddzialSpinBox::stepEnabled() const
{
    const int n = number();
    StepEnabled enabled = StepNone;
    if (n < maximum) enabled |= StepUpEnabled;
    if (n > minimum) enabled |= StepDownEnabled;
    return enabled;
}

// Only characters typed on their own are filtered; shortcuts (Ctrl+V among them), keys
// without text and control characters pass, so pasted text comes in unfiltered.
void OddzialSpinBox::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool character = !typed.isEmpty() && typed.front().isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                   Qt::MetaModifier));
    const QString decimalPoint = locale().decimalPoint();
    const bool allowed = std::all_of(typed.begin(), typed.end(), [&](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || decimalPoint.contains(c);
    });
    if (enter || (character && !allowed)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void OddzialSpinBox::focusOutEvent(QFocusEvent* event)
{
    bool whole = false;
    const int n = text().toInt(&whole);
    if (whole && n != std::clamp(n, minimum, maximum))
        lineEdit()->setText(QString::number(std::clamp(n, minimum, maximum)));
    QAbstractSpinBox::focusOutEvent(event);
}
