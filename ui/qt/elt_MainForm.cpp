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
#include <exception>
#include <initializer_list>
#include <utility>

#include "ApplicationTitle.h"
#include "MessageBoxes.h"
#include "OddzialSpinBox.h"
#include "WindowTexts.h"

namespace {

// Every control is placed by hand at its designed pixel place, for 96 dpi; Qt scales
// the whole window on other settings.
template <class Control, class... Args>
Control* place(QWidget* parent, const char* name, const QRect& geometry, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

// The label names its field for assistive technology; with no '&' in its text it adds no
// keyboard shortcut.
QLabel* label(QWidget* parent, const char* name, int top, const QString& text)
{
    return place<QLabel>(parent, name, {16, top, 105, 21}, text);
}

QLineEdit* edit(QWidget* parent, const char* name, int top, QLabel* label)
{
    auto* field = place<QLineEdit>(parent, name, {128, top, 185, 21});
    label->setBuddy(field);
    return field;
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
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("MainForm"));
    setWindowIconText(applicationTitle());
    resize(476, 479);
    setBackgroundRole(QPalette::Button);
    // The weight is set explicitly so that controls given this font inside a group box
    // drop the box's bold instead of inheriting it.
    const QFont regular(QStringLiteral("Tahoma"), 8, QFont::Normal);
    setFont(regular);

    place<QLabel>(this, "Label1", {8, 8, 0, 0},
                  QStringLiteral("Przykład wykorzystania biblioteki Kalmoro."))
        ->adjustSize();

    auto* GroupBox1 = place<QGroupBox>(this, "GroupBox1", {16, 40, 449, 145},
                                       QStringLiteral("LOGOWANIE"));
    QLabel* Label2 = label(GroupBox1, "Label2", 16, QStringLiteral("Login:"));
    QLabel* Label3 = label(GroupBox1, "Label3", 40, QStringLiteral("Hasło:"));
    cbLekarz = place<QCheckBox>(GroupBox1, "cbLekarz", {16, 64, 97, 21}, QStringLiteral("Lekarz"));
    QLabel* lSW = label(GroupBox1, "lSW", 88, QStringLiteral("Identyfikator:"));
    QLabel* Label4 = label(GroupBox1, "Label4", 112, QStringLiteral("Oddział NFZ:"));
    eLogin = edit(GroupBox1, "eLogin", 16, Label2);
    eHaslo = edit(GroupBox1, "eHaslo", 40, Label3);
    eHaslo->setEchoMode(QLineEdit::Password);
    eSW = edit(GroupBox1, "eSW", 88, lSW);
    seOddzial = place<OddzialSpinBox>(GroupBox1, "seOddzial", {128, 112, 185, 22});
    Label4->setBuddy(seOddzial);
    auto* BitBtn1 = place<QPushButton>(GroupBox1, "BitBtn1", {328, 16, 113, 121},
                                       QStringLiteral("Zaloguj"));

    auto* GroupBox2 = place<QGroupBox>(this, "GroupBox2", {16, 192, 449, 145},
                                       QStringLiteral("SPRAWDZANIE UPRAWNIEŃ"));
    QLabel* Label5 = label(GroupBox2, "Label5", 16, QStringLiteral("PESEL:"));
    ePesel = edit(GroupBox2, "ePesel", 16, Label5);
    auto* BitBtn2 = place<QPushButton>(GroupBox2, "BitBtn2", {328, 16, 113, 121},
                                       QStringLiteral("Sprawdź"));
    mUpr = place<QPlainTextEdit>(GroupBox2, "mUpr", {16, 40, 297, 97});
    mUpr->setReadOnly(true);
    // Read-only text is selectable by mouse only unless told otherwise; the keyboard
    // must be able to select and copy it too.
    mUpr->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mUpr->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mUpr->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* BitBtn3 = place<QPushButton>(this, "BitBtn3", {344, 352, 113, 121},
                                       QStringLiteral("Wyloguj"));

    // Group boxes hand their font down; only their captions are bold. The style is made
    // after the boxes, so that it outlives them as the window's children are deleted.
    QFont bold = regular;
    bold.setBold(true);
    auto* captionOnFrame = new CaptionOnFrameStyle;
    captionOnFrame->setParent(this);
    for (QGroupBox* box : {GroupBox1, GroupBox2}) {
        box->setStyle(captionOnFrame);
        box->setFont(bold);
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setFont(regular);
    }
    // The name lines of a check line up only in a fixed-pitch font, so the hint keeps one
    // where Courier New is missing.
    QFont courier(QStringLiteral("Courier New"), 8, QFont::Normal);
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    mUpr->setFont(courier);

    QWidget::setTabOrder(cbLekarz, eSW);
    QWidget::setTabOrder(eSW, eHaslo);
    QWidget::setTabOrder(eHaslo, eLogin);
    QWidget::setTabOrder(eLogin, BitBtn1);
    QWidget::setTabOrder(BitBtn1, seOddzial);
    QWidget::setTabOrder(seOddzial, ePesel);
    QWidget::setTabOrder(ePesel, BitBtn2);
    QWidget::setTabOrder(BitBtn2, mUpr);
    QWidget::setTabOrder(mUpr, BitBtn3);
    cbLekarz->setFocus();

    auto* noAltTyping = new NoAltTyping(this);
    for (QWidget* field : std::initializer_list<QWidget*>{eLogin, eHaslo, eSW, seOddzial, ePesel})
        field->installEventFilter(noAltTyping);
    auto* enterPresses = new EnterPresses(this);
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) button->installEventFilter(enterPresses);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { press(&kalmoro::TesterActions::BitBtn1Click); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { press(&kalmoro::TesterActions::BitBtn2Click); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { press(&kalmoro::TesterActions::BitBtn3Click); });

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
    const QLineEdit* edit = eLogin;
    switch (field) {
    case kalmoro::Field::eLogin: edit = eLogin; break;
    case kalmoro::Field::eHaslo: edit = eHaslo; break;
    case kalmoro::Field::eSW: edit = eSW; break;
    case kalmoro::Field::ePesel: edit = ePesel; break;
    }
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
