// The window's keyboard in a real X server with a Polish layout: keys come from xdotool
// through the X server, so Qt's own X11 handling of Alt, AltGr and dead keys is what is
// tested. Runs under tests/x11/in_xvfb.sh --layout pl.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "FormTesting.h"
#include "elt_MainForm.h"
#include "fake_kalmoro.h"

using fake::Fn;

class KeyboardX11Test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    RecordingBoxes boxes;
    std::unique_ptr<TMainForm> form;

    // Sends keys to the focused window as a keyboard would; each argument is one xdotool
    // command line, such as "key alt+z".
    static bool xdotool(const QStringList& commands)
    {
        for (const QString& command : commands) {
            if (QProcess::execute(QStringLiteral("xdotool"), command.split(u' ')) != 0)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(dir.isValid());
    }

    void init()
    {
        fake::reset();
        boxes = {};
        form = std::make_unique<TMainForm>(dir.path().toStdString(), boxes);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void cleanup() { form.reset(); }

    void keysReachTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("after");
        const QString altGrDown = QStringLiteral("keydown ISO_Level3_Shift"),
                      altGrUp = QStringLiteral("keyup ISO_Level3_Shift");
        QTest::newRow("Alt+z in eLogin types nothing") << "eLogin" << QStringList{"key alt+z"} << "";
        QTest::newRow("Alt+a in seOddzial types nothing")
            << "seOddzial" << QStringList{"key alt+a"} << "";
        QTest::newRow("AltGr letters in eLogin arrive")
            << "eLogin" << QStringList{altGrDown, "key a l z", altGrUp} << "ąłż";
        QTest::newRow("AltGr letter in ePesel arrives")
            << "ePesel" << QStringList{altGrDown, "key s", altGrUp} << "ś";
        QTest::newRow("digits in seOddzial arrive") << "seOddzial" << QStringList{"key 1 2"} << "12";
        // AltGr+; is the acute dead key of the Polish layout.
        QTest::newRow("dead key composes é in eLogin")
            << "eLogin" << QStringList{altGrDown, "key semicolon", altGrUp, "key e"} << "é";
        QTest::newRow("dead key's é in seOddzial is dropped")
            << "seOddzial" << QStringList{altGrDown, "key semicolon", altGrUp, "key e"} << "";
    }

    void keysReachTheField()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, keys);
        QFETCH(QString, after);
        auto* control = form->findChild<QWidget*>(field);
        QLineEdit* edit = textOf(control);
        QVERIFY(edit != nullptr);
        edit->clear();
        control->setFocus();
        QTRY_VERIFY(control->hasFocus());

        // A digit after them arrives in every field; once it is there, every key before
        // it has been handled.
        QVERIFY(xdotool(keys + QStringList{QStringLiteral("key 0")}));
        QTRY_COMPARE(edit->text(), after + u'0');
    }

    void enterPressesTheFocusedButton()
    {
        auto* BitBtn3 = form->findChild<QPushButton*>(QStringLiteral("BitBtn3"));
        QVERIFY(BitBtn3 != nullptr);
        BitBtn3->setFocus();
        QTRY_VERIFY(BitBtn3->hasFocus());
        QVERIFY(xdotool({QStringLiteral("key Return")}));
        QTRY_COMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Logout}));
    }
};

QTEST_MAIN(KeyboardX11Test)
#include "keyboard_x11_test.moc"
