#include "elt_MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <array>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "ApplicationTitle.h"
#include "MainFormLayout.h"
#include "MainFormWiring.h"
#include "MessageBoxes.h"
#include "OddzialSpinBox.h"
#include "WindowTexts.h"

namespace layout = kalmoro::layout;

namespace {

// Qt has no character sets to ask for; its fonts cover Polish letters as they are.
QFont fontOf(layout::Font font)
{
    const layout::FontFace& face = layout::fontFace(font);
    // The weight is always set, so that a control inside a group box drops the box's bold
    // instead of inheriting it.
    QFont qt(QString::fromUtf8(face.face), face.points, face.bold ? QFont::Bold : QFont::Normal);
    if (face.fixedPitch) {
        qt.setStyleHint(QFont::TypeWriter);
        qt.setFixedPitch(true);
    }
    return qt;
}

// One control of the table, at its designed pixel place for 96 dpi; Qt scales the whole
// window on other settings.
QWidget* make(const layout::ControlRow& row, QWidget* parent)
{
    const QString text = QString::fromUtf8(row.text);
    QWidget* control = nullptr;
    switch (row.kind) {
    case layout::Kind::label:
        // With no '&' in its text the label adds no keyboard shortcut.
        control = new QLabel(text, parent);
        break;
    case layout::Kind::groupBox:
        control = new QGroupBox(text, parent);
        break;
    case layout::Kind::checkBox:
        control = new QCheckBox(text, parent);
        break;
    case layout::Kind::edit: {
        auto* edit = new QLineEdit(text, parent);
        if (row.masked) edit->setEchoMode(QLineEdit::Password);
        control = edit;
        break;
    }
    case layout::Kind::spin:
        control = new OddzialSpinBox(parent);  // starts at its minimum, as the table shows
        break;
    case layout::Kind::button:
        control = new QPushButton(text, parent);
        break;
    case layout::Kind::memo: {
        auto* memo = new QPlainTextEdit(text, parent);
        memo->setReadOnly(true);
        // Read-only text is selectable by mouse only unless told otherwise; the keyboard
        // must be able to select and copy it too.
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        control = memo;
        break;
    }
    }
    control->setObjectName(QString::fromUtf8(row.name));
    control->setFont(fontOf(row.font));
    if (row.place.fitsText()) {
        control->move(row.place.left, row.place.top);
        control->adjustSize();
    } else {
        control->setGeometry(row.place.left, row.place.top, row.place.width, row.place.height);
    }
    return control;
}

// Fusion, Qt's own style, draws a group box's caption above its frame, whose line would
// then cross the first row of controls at y=16. Qt's common style draws the caption on
// an etched line half a caption high, which leaves that row clear.
class CaptionOnFrameStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameGroupBox)
            QCommonStyle::drawPrimitive(element, option, painter, widget);
        else
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        if (control == CC_GroupBox)
            QCommonStyle::drawComplexControl(control, option, painter, widget);
        else
            QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override
    {
        if (control == CC_GroupBox)
            return QCommonStyle::subControlRect(control, option, subControl, widget);
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_GroupBox_TextLabelVerticalAlignment) return Qt::AlignVCenter;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// There are no keyboard accelerators, so Alt with a character key types nothing; Qt's
// edits would insert the character. AltGr on X11 is no Alt to Qt (it is a group switch),
// so Polish letters typed with it still arrive.
class NoAltTyping final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const QString text = key->text();
        if (!(key->modifiers() & Qt::AltModifier) || text.isEmpty() ||
            text.front().category() == QChar::Other_Control)
            return false;
        QApplication::beep();
        return true;
    }
};

// Enter presses the focused button, as Space does. Qt does that only for default
// buttons, and the window has none, so Enter in an edit still presses nothing.
class EnterPresses final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<const QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

}  // namespace

TMainForm::TMainForm(std::string confirmationDir, MessageBoxes& boxes)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      boxes_(boxes),
      actions_(*this, std::move(confirmationDir))
{
    setObjectName(QString::fromUtf8(layout::kWindow.name));
    setWindowTitle(QString::fromUtf8(layout::kWindow.caption));
    setWindowIconText(applicationTitle());
    resize(layout::kWindow.clientWidth, layout::kWindow.clientHeight);
    setBackgroundRole(QPalette::Button);
    setFont(fontOf(layout::kWindow.font));

    const auto control = [this](layout::Control c) { return controls_[layout::indexOf(c)]; };
    for (layout::Control c : layout::creationOrder()) {
        const layout::ControlRow& row = layout::row(c);
        controls_[layout::indexOf(c)] = make(row, row.parent ? control(*row.parent) : this);
    }
    for (const layout::ControlRow& row : layout::kControls)
        if (row.names) static_cast<QLabel*>(control(row.control))->setBuddy(control(*row.names));

    cbLekarz = static_cast<QCheckBox*>(control(layout::Control::cbLekarz));
    seOddzial = static_cast<OddzialSpinBox*>(control(layout::Control::seOddzial));
    mUpr = static_cast<QPlainTextEdit*>(control(layout::Control::mUpr));

    // The style is made after the group boxes, so that it outlives them as the window's
    // children are deleted.
    auto* captionOnFrame = new CaptionOnFrameStyle;
    captionOnFrame->setParent(this);
    for (QGroupBox* box : findChildren<QGroupBox*>()) box->setStyle(captionOnFrame);

    const std::vector<layout::Control> chain = layout::tabChain();
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(control(chain[i - 1]), control(chain[i]));
    control(chain.front())->setFocus();

    auto* noAltTyping = new NoAltTyping(this);
    auto* enterPresses = new EnterPresses(this);
    for (const layout::ControlRow& row : layout::kControls) {
        if (row.kind == layout::Kind::edit || row.kind == layout::Kind::spin)
            control(row.control)->installEventFilter(noAltTyping);
        if (row.kind == layout::Kind::button) control(row.control)->installEventFilter(enterPresses);
    }

    for (const layout::ButtonRow& button : layout::kButtons)
        connect(static_cast<QPushButton*>(control(button.button)), &QPushButton::clicked, this,
                [this, action = button.action] { press(action); });

    run(&kalmoro::TesterActions::FormCreate);
}

TMainForm::~TMainForm() { run(&kalmoro::TesterActions::FormDestroy); }

// A button pressed with the mouse or the keyboard has taken the focus, so the branch
// field has applied its range; one pressed without (an accessibility action) has not.
void TMainForm::press(void (kalmoro::TesterActions::*action)())
{
    seOddzial->applyRange();
    run(action);
}

// The one place where an action's error is caught: it ends that action, is shown in the
// error box, and the window goes on.
void TMainForm::run(void (kalmoro::TesterActions::*action)())
{
    try {
        (actions_.*action)();
    } catch (const std::exception& e) {
        boxes_.error(this, QString::fromStdString(kalmoro::errorBoxText(e.what())));
    }
}

// Field texts leave as UTF-8; the copy made on the way is wiped, since one is the password.
std::string TMainForm::fieldText(kalmoro::Field field) const
{
    const auto* edit =
        static_cast<const QLineEdit*>(controls_[layout::indexOf(layout::editOf(field))]);
    QByteArray utf8 = edit->text().toUtf8();
    std::string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    utf8.fill('\0');
    return text;
}

bool TMainForm::lekarzChecked() const { return cbLekarz->isChecked(); }

std::int32_t TMainForm::oddzialNumber() const { return seOddzial->number(); }

void TMainForm::clearMemo() { mUpr->clear(); }

void TMainForm::addMemoLine(const std::string& line)
{
    mUpr->appendPlainText(QString::fromStdString(line));
}

void TMainForm::showMessage(const std::string& text)
{
    boxes_.message(this, QString::fromStdString(text));
}

// The application's override cursor, so it shows over every part of the window; Qt sends
// it to the display at once, though no event is handled until the call returns.
void TMainForm::showBusy(bool busy)
{
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}
