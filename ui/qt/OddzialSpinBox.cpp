#include "OddzialSpinBox.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

OddzialSpinBox::OddzialSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QString::number(minimum));
}

namespace oddzial = kalmoro::oddzial;

int OddzialSpinBox::number() const { return oddzial::number(text().toStdU16String()); }

void OddzialSpinBox::applyRange()
{
    if (const auto pulled = oddzial::afterFocusLost(text().toStdU16String()))
        lineEdit()->setText(QString::number(*pulled));
}

void OddzialSpinBox::stepBy(int steps)
{
    lineEdit()->setText(QString::number(oddzial::stepped(text().toStdU16String(), steps)));
}

QAbstractSpinBox::StepEnabled OddzialSpinBox::stepEnabled() const
{
    const int n = number();
    StepEnabled enabled = StepNone;
    if (n < maximum) enabled |= StepUpEnabled;
    if (n > minimum) enabled |= StepDownEnabled;
    return enabled;
}

bool OddzialSpinBox::mayBeTyped(const QString& text) const
{
    return oddzial::acceptsAll(text.toStdU16String(), locale().decimalPoint().toStdU16String());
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
    if (enter || (character && !mayBeTyped(typed))) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

// Dead keys and input methods deliver what they compose as an input-method event, which
// QAbstractSpinBox hands straight to its line edit; it is typing all the same. The text
// being composed is left alone: only what gets committed counts.
bool OddzialSpinBox::event(QEvent* event)
{
    if (event->type() != QEvent::InputMethod) return QAbstractSpinBox::event(event);
    auto* input = static_cast<QInputMethodEvent*>(event);
    if (input->commitString().isEmpty() || mayBeTyped(input->commitString()))
        return QAbstractSpinBox::event(event);
    QApplication::beep();
    QInputMethodEvent withoutCommit(input->preeditString(), input->attributes());
    QAbstractSpinBox::event(&withoutCommit);
    event->accept();
    return true;
}

void OddzialSpinBox::focusOutEvent(QFocusEvent* event)
{
    applyRange();
    QAbstractSpinBox::focusOutEvent(event);
}
