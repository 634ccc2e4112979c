// The main window with the real actions over the scripted fake library, one fresh
// window per test, on the offscreen platform.
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "MessageBoxes.h"
#include "elt_MainForm.h"
#include "fake_kalmoro.h"

using fake::Fn;

namespace {

// Remembers what the window asked to show and returns at once, as if the user had
// pressed OK.
class RecordingBoxes final : public MessageBoxes {
public:
    QStringList messages;
    QStringList errors;
    void message(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
};

// What a real box looked like while it was open.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    QWidget* parent = nullptr;
};

// Once the next modal box is up, notes what it shows and presses its OK button. It polls
// rather than waits, so it never blocks the box it is waiting for; tied to `context`, it
// cannot answer a box of a later test.
void answerNextBox(QObject* context, SeenBox& seen, int triesLeft = 500)
{
    QTimer::singleShot(10, context, [context, &seen, triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            if (triesLeft > 0) answerNextBox(context, seen, triesLeft - 1);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        seen = {box->windowTitle(), box->text(),          box->icon(),
                box->textFormat(),  box->standardButtons(), box->isModal(),
                box->parentWidget()};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
}

// Types text key by key; keyClicks cannot type letters outside Latin-1.
void type(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(c.toLatin1()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

QString shownText(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText();
    return QStringLiteral("<no text>");
}

}  // namespace

// Finds a control of the window by its name, or fails the test.
#define FIND(var, Type, name)                                  \
    auto* var = form->findChild<Type*>(QString::fromLatin1(name)); \
    QVERIFY2(var != nullptr, name)

class MainFormTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    RecordingBoxes boxes;
    ModalMessageBoxes modalBoxes;
    std::unique_ptr<TMainForm> form;

    QString confirmationFile() const { return dir.filePath("Potwierdzenie_eWUS.xml"); }
    QString missingFolder() const { return dir.filePath("missing"); }

    // Replaces the window; the old one's Kalmoro_Destroy is forgotten with the calls.
    bool openForm(const QString& folder, MessageBoxes& with)
    {
        form.reset();
        fake::reset();
        form = std::make_unique<TMainForm>(folder.toStdString(), with);
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    // A check answer that brings a confirmation to save.
    static void answerInsured()
    {
        fake::answerCheck({fake::record(1, "Jan", "Kowalski"), "<potwierdzenie/>", 16});
    }

    static QStringList memoLines(const QPlainTextEdit* memo)
    {
        return memo->toPlainText().split(u'\n');
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        boxes = {};
        QVERIFY(openForm(dir.path(), boxes));
    }

    void cleanup()
    {
        while (QWidget* modal = QApplication::activeModalWidget()) delete modal;
        form.reset();
        QFile::remove(confirmationFile());
    }

    void opensEmptyWithTheLibraryCreated()
    {
        for (const char* name : {"eLogin", "eHaslo", "eSW", "ePesel"}) {
            FIND(edit, QLineEdit, name);
            QVERIFY2(edit->text().isEmpty(), name);
        }
        FIND(mUpr, QPlainTextEdit, "mUpr");
        QVERIFY(mUpr->toPlainText().isEmpty());
        FIND(cbLekarz, QCheckBox, "cbLekarz");
        QVERIFY(!cbLekarz->isChecked());
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        QCOMPARE(seOddzial->text(), QStringLiteral("1"));
        QCOMPARE(fake::functionsCalled(), std::vector<Fn>{Fn::Create});
        QVERIFY(boxes.messages.isEmpty() && boxes.errors.isEmpty());
    }

    void createsTheLibraryBeforeFirstShown()
    {
        fake::reset();
        RecordingBoxes quiet;
        TMainForm hidden(dir.path().toStdString(), quiet);
        QCOMPARE(fake::functionsCalled(), std::vector<Fn>{Fn::Create});
        QVERIFY(!hidden.isVisible());
    }

    void windowFrame()
    {
        QCOMPARE(form->objectName(), QStringLiteral("MainForm"));
        QCOMPARE(form->windowTitle(), QStringLiteral("MainForm"));
        QCOMPARE(form->size(), QSize(476, 479));
        QCOMPARE(form->backgroundRole(), QPalette::Button);
        const Qt::WindowFlags frame = Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                      Qt::WindowCloseButtonHint;
        QCOMPARE(form->windowFlags() & frame, frame);
        QVERIFY(form->minimumSize() != form->maximumSize());

        FIND(BitBtn3, QPushButton, "BitBtn3");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        form->resize(900, 700);
        QTRY_COMPARE(form->size(), QSize(900, 700));
        QCOMPARE(BitBtn3->geometry(), QRect(344, 352, 113, 121));
        QCOMPARE(mUpr->geometry(), QRect(16, 40, 297, 97));

        // No accelerators of any kind, and no button that Enter or Escape would press.
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault() && !button->autoDefault());
            QVERIFY(button->shortcut().isEmpty());
        }
        for (QWidget* w : form->findChildren<QWidget*>())
            QVERIFY2(!shownText(w).contains(u'&'), qPrintable(w->objectName()));

        // Exactly the designed controls, apart from Qt's own parts of them.
        const QStringList designed = {"Label1", "GroupBox1", "Label2", "Label3", "cbLekarz",
                                      "lSW", "Label4", "eLogin", "eHaslo", "eSW", "seOddzial",
                                      "BitBtn1", "GroupBox2", "Label5", "ePesel", "BitBtn2",
                                      "mUpr", "BitBtn3"};
        QStringList found;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            const QWidget* parent = w->parentWidget();
            if (parent == form.get() || qobject_cast<const QGroupBox*>(parent))
                found << w->objectName();
        }
        found.sort();
        QStringList expected = designed;
        expected.sort();
        QCOMPARE(found, expected);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");  // null: sized to its text
        QTest::addColumn<QString>("text");

        const auto row = [](const char* name, const char* kind, const char* parent, QRect geometry,
                            const QString& text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(kind)
                                << QString::fromLatin1(parent) << geometry << text;
        };
        row("Label1", "QLabel", "MainForm", {}, "Przykład wykorzystania biblioteki Kalmoro.");
        row("GroupBox1", "QGroupBox", "MainForm", {16, 40, 449, 145}, "LOGOWANIE");
        row("Label2", "QLabel", "GroupBox1", {16, 16, 105, 21}, "Login:");
        row("Label3", "QLabel", "GroupBox1", {16, 40, 105, 21}, "Hasło:");
        row("cbLekarz", "QCheckBox", "GroupBox1", {16, 64, 97, 21}, "Lekarz");
        row("lSW", "QLabel", "GroupBox1", {16, 88, 105, 21}, "Identyfikator:");
        row("Label4", "QLabel", "GroupBox1", {16, 112, 105, 21}, "Oddział NFZ:");
        row("eLogin", "QLineEdit", "GroupBox1", {128, 16, 185, 21}, "");
        row("eHaslo", "QLineEdit", "GroupBox1", {128, 40, 185, 21}, "");
        row("eSW", "QLineEdit", "GroupBox1", {128, 88, 185, 21}, "");
        row("seOddzial", "QAbstractSpinBox", "GroupBox1", {128, 112, 185, 22}, "1");
        row("BitBtn1", "QPushButton", "GroupBox1", {328, 16, 113, 121}, "Zaloguj");
        row("GroupBox2", "QGroupBox", "MainForm", {16, 192, 449, 145}, "SPRAWDZANIE UPRAWNIEŃ");
        row("Label5", "QLabel", "GroupBox2", {16, 16, 105, 21}, "PESEL:");
        row("ePesel", "QLineEdit", "GroupBox2", {128, 16, 185, 21}, "");
        row("BitBtn2", "QPushButton", "GroupBox2", {328, 16, 113, 121}, "Sprawdź");
        row("mUpr", "QPlainTextEdit", "GroupBox2", {16, 40, 297, 97}, "");
        row("BitBtn3", "QPushButton", "MainForm", {344, 352, 113, 121}, "Wyloguj");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);

        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        QVERIFY2(control->inherits(kind), control->metaObject()->className());
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(shownText(control), text);
        if (geometry.isNull()) {
            QCOMPARE(control->pos(), QPoint(8, 8));
            QCOMPARE(control->size(), control->sizeHint());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
    }

    void fonts()
    {
        QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form->font().pointSize(), 8);
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
            const bool memo = w->objectName() == "mUpr";
            QCOMPARE(w->font().family(), memo ? QStringLiteral("Courier New") : QStringLiteral("Tahoma"));
            QCOMPARE(w->font().pointSize(), 8);
            QVERIFY2(w->font().bold() == (qobject_cast<QGroupBox*>(w) != nullptr),
                     qPrintable(w->objectName()));
        }
        // Whatever font the system gives the memo, the names of a check start in one column.
        FIND(mUpr, QPlainTextEdit, "mUpr");
        QVERIFY(QFontInfo(mUpr->font()).fixedPitch());
        const QFontMetrics metrics(mUpr->font());
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("Imię:     ")),
                 metrics.horizontalAdvance(QStringLiteral("Nazwisko: ")));
    }

    void labelsNameTheirFields_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        QTest::newRow("login") << "Label2" << "eLogin";
        QTest::newRow("password") << "Label3" << "eHaslo";
        QTest::newRow("identifier") << "lSW" << "eSW";
        QTest::newRow("branch") << "Label4" << "seOddzial";
        QTest::newRow("pesel") << "Label5" << "ePesel";
    }

    void labelsNameTheirFields()
    {
        QFETCH(QString, label);
        QFETCH(QString, field);
        auto* l = form->findChild<QLabel*>(label);
        auto* f = form->findChild<QWidget*>(field);
        QVERIFY(l && f);
        QCOMPARE(l->buddy(), f);
        QVERIFY(l->alignment() & Qt::AlignVCenter);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), l->text());
    }

    void tabChainAndFirstFocus()
    {
        FIND(cbLekarz, QCheckBox, "cbLekarz");
        QTRY_COMPARE(QApplication::focusWidget(), cbLekarz);

        const QStringList chain = {"eSW",     "eHaslo", "eLogin", "BitBtn1", "seOddzial",
                                   "ePesel",  "BitBtn2", "mUpr",  "BitBtn3", "cbLekarz"};
        QStringList visited;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != nullptr);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, chain);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BitBtn3"));
    }

    void memoIsReadOnlyYetSelectable()
    {
        FIND(mUpr, QPlainTextEdit, "mUpr");
        QVERIFY(mUpr->focusPolicy() & Qt::TabFocus);
        QCOMPARE(mUpr->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(mUpr->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        const QString line = QStringLiteral("Pacjent NIE ubezpieczony. Pacjent NIE ubezpieczony.");
        form->addMemoLine(line.toStdString());
        mUpr->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("wklejone"));
        type(mUpr, QStringLiteral("x"));
        QTest::keyClick(mUpr, Qt::Key_Backspace);
        QTest::keyClick(mUpr, Qt::Key_Delete);
        QTest::keyClick(mUpr, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(mUpr, Qt::Key_Return);
        QCOMPARE(mUpr->toPlainText(), line);

        QTest::keyClick(mUpr, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(mUpr, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), line);

        // Too long for one line of the memo: it wraps instead of scrolling sideways.
        QTRY_VERIFY(mUpr->document()->firstBlock().layout()->lineCount() > 1);
    }

    void branchAsTypedReachesTheLogin_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");  // after the focus has left the field
        QTest::addColumn<int>("branch");
        const QString point = QLocale().decimalPoint();
        QTest::newRow("above the range becomes 16") << "20" << "16" << 16;
        QTest::newRow("zero becomes 1") << "0" << "1" << 1;
        QTest::newRow("negative becomes 1") << "-7" << "1" << 1;
        QTest::newRow("in the range stays") << "12" << "12" << 12;
        QTest::newRow("signed number is a number") << "+5" << "+5" << 5;
        QTest::newRow("letters and blanks are dropped") << "1a b5" << "15" << 15;
        QTest::newRow("Enter is dropped") << "1\r3" << "13" << 13;
        QTest::newRow("decimal number stays and reads as 1")
            << "2" + point + "5" << "2" + point + "5" << 1;
        QTest::newRow("lone sign stays and reads as 1") << "-" << "-" << 1;
        QTest::newRow("too long for a number stays and reads as 1")
            << "99999999999" << "99999999999" << 1;
    }

    void branchAsTypedReachesTheLogin()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, branch);
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        FIND(BitBtn1, QPushButton, "BitBtn1");

        seOddzial->setFocus();
        seOddzial->selectAll();
        QTest::keyClicks(seOddzial, typed);
        QTest::mouseClick(BitBtn1, Qt::LeftButton);

        QCOMPARE(seOddzial->text(), shown);
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        QCOMPARE(fake::calls().back().oddzial, branch);
    }

    void pastedBranchIsKeptAndReadAsOne()
    {
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        FIND(BitBtn1, QPushButton, "BitBtn1");
        QGuiApplication::clipboard()->setText(QStringLiteral("abc"));

        seOddzial->setFocus();
        seOddzial->selectAll();
        QTest::keyClick(seOddzial, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(seOddzial->text(), QStringLiteral("abc"));
        QTest::keyClick(seOddzial, Qt::Key_Tab);
        QVERIFY(!seOddzial->hasFocus());
        QCOMPARE(seOddzial->text(), QStringLiteral("abc"));

        QTest::mouseClick(BitBtn1, Qt::LeftButton);
        QCOMPARE(fake::calls().back().fn, Fn::Login);
        QCOMPARE(fake::calls().back().oddzial, 1);
    }

    void branchStepsStopAtTheBounds_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("arrowButton");  // else the Up or Down key
        QTest::addColumn<QString>("after");     // after three steps
        QTest::newRow("Up key stops at 16") << "15" << true << false << "16";
        QTest::newRow("Down key stops at 1") << "2" << false << false << "1";
        QTest::newRow("up arrow stops at 16") << "14" << true << true << "16";
        QTest::newRow("down arrow stops at 1") << "3" << false << true << "1";
        QTest::newRow("Up steps by 1") << "5" << true << false << "8";
        QTest::newRow("down from above the range steps from 16") << "40" << false << false << "14";
        QTest::newRow("up from a text that is no number starts at 1")
            << "abc" << true << true << "4";
    }

    void branchStepsStopAtTheBounds()
    {
        QFETCH(QString, start);
        QFETCH(bool, up);
        QFETCH(bool, arrowButton);
        QFETCH(QString, after);
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        FIND(edit, QLineEdit, "qt_spinbox_lineedit");
        edit->setText(start);

        QStyleOptionSpinBox option;
        option.initFrom(seOddzial);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        const QPoint arrow =
            seOddzial->style()
                ->subControlRect(QStyle::CC_SpinBox, &option,
                                 up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, seOddzial)
                .center();
        seOddzial->setFocus();
        for (int i = 0; i < 3; ++i) {
            if (arrowButton)
                QTest::mouseClick(seOddzial, Qt::LeftButton, {}, arrow);
            else
                QTest::keyClick(seOddzial, up ? Qt::Key_Up : Qt::Key_Down);
        }
        QCOMPARE(seOddzial->text(), after);
    }

    void loginSendsTheFieldsAndShowsTheAnswer_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("blad");  // CP1250, as the library fills it
        QTest::addColumn<QString>("message");
        QTest::newRow("accepted") << true << QByteArray() << "Zalogowany.";
        QTest::newRow("refused with the library's text")
            << false << QByteArray("Z\xB3y login lub has\xB3o") << "Wystąpił błąd: Zły login lub hasło";
    }

    void loginSendsTheFieldsAndShowsTheAnswer()
    {
        QFETCH(bool, accepted);
        QFETCH(QByteArray, blad);
        QFETCH(QString, message);
        FIND(eLogin, QLineEdit, "eLogin");
        FIND(eHaslo, QLineEdit, "eHaslo");
        FIND(eSW, QLineEdit, "eSW");
        FIND(cbLekarz, QCheckBox, "cbLekarz");
        FIND(BitBtn1, QPushButton, "BitBtn1");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        form->addMemoLine("Pacjent ubezpieczony.");
        fake::answerLogin({accepted ? KalmoroBool{1} : KalmoroBool{0}, blad.toStdString()});

        type(eLogin, QStringLiteral("lekarz1"));
        type(eHaslo, QStringLiteral("hasło"));
        type(eSW, QStringLiteral("Łódź"));
        QTest::mouseClick(cbLekarz, Qt::LeftButton, {}, QPoint(5, cbLekarz->height() / 2));
        QVERIFY(cbLekarz->isChecked());
        QTest::mouseClick(BitBtn1, Qt::LeftButton);

        QCOMPARE(eHaslo->echoMode(), QLineEdit::Password);
        QVERIFY(!eHaslo->displayText().contains(QStringLiteral("hasło")));
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        const fake::Call& login = fake::calls().back();
        QCOMPARE(login.texts, (std::vector<std::optional<std::string>>{
                                  "lekarz1", "has\xB3o", "\xA3\xF3" "d\x9F"}));
        QCOMPARE(login.lekarz, KalmoroBool{1});
        QCOMPARE(login.oddzial, 1);
        QCOMPARE(boxes.messages, QStringList{message});
        // The login leaves the window as it was.
        QCOMPARE(eLogin->text(), QStringLiteral("lekarz1"));
        QCOMPARE(eHaslo->text(), QStringLiteral("hasło"));
        QCOMPARE(mUpr->toPlainText(), QStringLiteral("Pacjent ubezpieczony."));
    }

    void checkFillsTheMemoAndSavesTheConfirmation()
    {
        FIND(ePesel, QLineEdit, "ePesel");
        FIND(BitBtn2, QPushButton, "BitBtn2");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        type(ePesel, QStringLiteral("79060804378"));
        answerInsured();
        QTest::mouseClick(BitBtn2, Qt::LeftButton);

        QCOMPARE(fake::calls().back().fn, Fn::Sprawdz);
        QCOMPARE(fake::calls().back().texts,
                 (std::vector<std::optional<std::string>>{"79060804378"}));
        QCOMPARE(memoLines(mUpr), (QStringList{"Pacjent ubezpieczony.", "Imię:     Jan",
                                                "Nazwisko: Kowalski"}));
        QCOMPARE(boxes.messages,
                 QStringList{"Potwierdzenie zaostało zapisane w pliku \"" + confirmationFile() + "\"."});
        QFile saved(confirmationFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("\xFF\xFE<potwierdzenie/>"));

        // The next check starts from an empty memo.
        fake::answerCheck({fake::record(0), {}, 0});
        QTest::mouseClick(BitBtn2, Qt::LeftButton);
        QCOMPARE(memoLines(mUpr), QStringList{"Brak pacjenta w CWU."});
        QCOMPARE(boxes.messages.size(), 1);
    }

    void logoutLeavesTheWindowAsItWas()
    {
        FIND(eLogin, QLineEdit, "eLogin");
        FIND(BitBtn3, QPushButton, "BitBtn3");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        type(eLogin, QStringLiteral("lekarz1"));
        form->addMemoLine("Jakiś błąd.");
        QTest::mouseClick(BitBtn3, Qt::LeftButton);

        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Logout}));
        QVERIFY(boxes.messages.isEmpty() && boxes.errors.isEmpty());
        QCOMPARE(eLogin->text(), QStringLiteral("lekarz1"));
        QCOMPARE(mUpr->toPlainText(), QStringLiteral("Jakiś błąd."));
    }

    void failedSaveShowsTheErrorWithAFullStopAndTheWindowGoesOn()
    {
        QVERIFY(openForm(missingFolder(), boxes));
        FIND(BitBtn2, QPushButton, "BitBtn2");
        FIND(BitBtn3, QPushButton, "BitBtn3");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        answerInsured();
        QTest::mouseClick(BitBtn2, Qt::LeftButton);

        const QString path = missingFolder() + "/Potwierdzenie_eWUS.xml";
        QCOMPARE(boxes.errors,
                 QStringList{"Cannot create file \"" + path + "\". No such file or directory."});
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(memoLines(mUpr).size(), 3);

        QTest::mouseClick(BitBtn3, Qt::LeftButton);
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Sprawdz, Fn::Logout}));
    }

    void realBoxes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("message box, markup shown as typed")
            << "BitBtn1" << QMessageBox::NoIcon << "Wystąpił błąd: <b>Konto</b> zablokowane";
        QTest::newRow("error box")
            << "BitBtn2" << QMessageBox::Critical
            << "Cannot create file \"" + missingFolder() +
                   "/Potwierdzenie_eWUS.xml\". No such file or directory.";
    }

    void realBoxes()
    {
        QFETCH(QString, button);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QString, text);
        QVERIFY(openForm(missingFolder(), modalBoxes));
        fake::answerLogin({0, "<b>Konto</b> zablokowane"});
        answerInsured();
        auto* pressed = form->findChild<QPushButton*>(button);
        QVERIFY(pressed != nullptr);

        SeenBox seen;
        answerNextBox(form.get(), seen);
        QTest::mouseClick(pressed, Qt::LeftButton);

        QCOMPARE(seen.title, QStringLiteral("ui_mainform_test"));
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.modal);
        QCOMPARE(seen.parent, form.get());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void closingDestroysTheLibraryWithoutLogout()
    {
        FIND(BitBtn1, QPushButton, "BitBtn1");
        fake::answerLogin({1, {}});
        QTest::mouseClick(BitBtn1, Qt::LeftButton);
        QVERIFY(form->close());
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        form.reset();
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login, Fn::Destroy}));
    }
};

QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
