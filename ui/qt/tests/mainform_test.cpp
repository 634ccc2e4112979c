// The main window with the real actions over the scripted fake library, one fresh
// window per test, on the offscreen platform.
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "MainFormLayout.h"
#include "MessageBoxes.h"
#include "QtPolish.h"
#include "FormTesting.h"
#include "elt_MainForm.h"
#include "fake_kalmoro.h"

using fake::Fn;
namespace layout = kalmoro::layout;

namespace {

// What a real box looked like while it was open.
struct SeenBox {
    QString title;
    QString text;
    // NoIcon is also what a plain message box has, so an icon that matches does not prove that a
    // box was seen. The tests compare the text as well, which stays empty until a box is noted.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    QWidget* parent = nullptr;
    int width = 0;
    // Only the address is compared once the box has closed, to tell whether two messages were
    // shown by the same box.
    const QMessageBox* object = nullptr;
};

// Once the next modal box other than `open` is up, notes what it shows and presses its
// OK button. It polls rather than waits, so it never blocks the box it is waiting for;
// tied to `context`, it cannot answer a box of a later test.
void answerNextBox(QObject* context, SeenBox& seen, const QWidget* open = nullptr,
                   int triesLeft = 500)
{
    // The timer fires inside the event loop that a modal box runs, so this must be called before
    // the click that opens the box. Each try sets the next one 10 ms later with one fewer left,
    // which gives up after about 5 seconds and leaves `seen` at its defaults. `seen` is held by
    // reference and must live until the box is answered.
    QTimer::singleShot(10, context, [context, &seen, open, triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        // While a nested box is awaited, the outer one is still the active modal widget and must
        // not be taken for it.
        if (modal == nullptr || modal == open) {
            if (triesLeft > 0) answerNextBox(context, seen, open, triesLeft - 1);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Some other modal widget is closed unread, so that the click which opened it can return
        // and the test fails on its comparisons instead of hanging.
        if (box == nullptr) {
            modal->close();
            return;
        }
        // The values follow the order of SeenBox's fields. They are read before OK is pressed,
        // while the box is still open.
        seen = {box->windowTitle(), box->text(),          box->icon(),
                box->textFormat(),  box->standardButtons(), box->isModal(),
                box->parentWidget(), box->width(),          box};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
}

// Once the next modal box is up, hands it to `act`, which closes it.
void onNextBox(QObject* context, std::function<void(QMessageBox&)> act, int triesLeft = 500)
{
    // Unlike answerNextBox, this leaves a modal widget that is not a message box alone and keeps
    // polling. Each retry carries its own copy of `act`, but whatever `act` refers to must still
    // exist when the box comes up. If `act` left the box open, the click that opened it would not
    // return.
    QTimer::singleShot(10, context, [context, act, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (triesLeft > 0) onNextBox(context, act, triesLeft - 1);
            return;
        }
        act(*box);
    });
}

// Types text key by key; keyClicks cannot type letters outside Latin-1.
void type(QWidget* widget, const QString& text)
{
    // The edits insert the text an event carries, not its key code, so a letter such as "ł"
    // (U+0142, above 0x80) can go with Key_unknown. ASCII characters get their real key code, as
    // handlers may look at it.
    for (QChar c : text) {
        const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(c.toLatin1()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

// The entries of the context menu that the widget opens, without their '&' marks and
// shortcuts.
QStringList contextMenuOf(QWidget* widget)
{
    // Both variables are filled by the timer below through references, so the function must not
    // return before the timer has run.
    QStringList entries;
    bool seen = false;
    // Set before the event is sent, because a menu may run its own event loop inside sendEvent. If
    // sendEvent returns at once instead, the wait at the end gives the timer its chance to fire.
    QTimer::singleShot(20, widget, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Separators carry no text of their own and are skipped. A text such as
            // "&Kopiuj\tCtrl+C" loses its '&' and everything from the tab on, which leaves
            // "Kopiuj".
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    entries << action->text().remove(u'&').section(u'\t', 0, 0);
            menu->close();
        }
        // Set even when no menu came up, so that the wait ends; the list is then empty and the
        // caller's comparison fails.
        seen = true;
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &event);
    // The marker stands for a timer that did not fire within the wait, which differs from one that
    // fired and found no menu.
    if (!QTest::qWaitFor([&] { return seen; })) entries << QStringLiteral("<no menu>");
    return entries;
}

// What the user reads on a control, whatever its class: QAbstractButton covers push buttons and
// check boxes alike, and the spin field's inner edit is taken as a QLineEdit. Widgets with no text
// of interest, such as the memo's viewport, give a marker that has no '&' in it, so windowFrame
// can call this on every child.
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

// The application's override cursor as a word: "wait", "none" or another shape's number.
QString overrideCursorNow()
{
    // Qt keeps override cursors on a stack and returns the top one, or null when the stack is
    // empty. "none" therefore also means that every showBusy(true) so far has had its
    // showBusy(false).
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor == nullptr) return QStringLiteral("none");
    if (cursor->shape() == Qt::WaitCursor) return QStringLiteral("wait");
    return QString::number(cursor->shape());
}

// Notes the override cursor at each box and returns at once, as if the user had pressed OK.
class CursorAtBoxes final : public MessageBoxes {
public:
    // Keeps a reference to the caller's list, so that boxes and library calls can be noted in one
    // common order. The list must outlive this object.
    explicit CursorAtBoxes(QStringList& seen) : seen_(seen) {}
    void message(QWidget*, const QString&) override { note("message box: "); }
    void error(QWidget*, const QString&) override { note("error box: "); }

private:
    void note(const char* box) { seen_ << QString::fromLatin1(box) + overrideCursorNow(); }

    QStringList& seen_;
};

}  // namespace

// Finds a control of the window by its name, or fails the test.
#define FIND(var, Type, name)                                  \
    auto* var = form->findChild<Type*>(QString::fromLatin1(name)); \
    QVERIFY2(var != nullptr, name)

// QtTest runs each private slot as a test, once per row when a slot of the same name ending in
// _data fills a table. init() and cleanup() run around every row, not just every test, so each row
// starts with a new window, empty recorded boxes and a call record that holds only Create.
class MainFormTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run, which is why cleanup() removes the confirmation file after
    // each test.
    QTemporaryDir dir;
    // Both kinds of boxes are declared before the window, which keeps a reference to the one it
    // was given. Members are destroyed in reverse order, so the window goes first.
    RecordingBoxes boxes;
    ModalMessageBoxes modalBoxes;
    std::unique_ptr<TMainForm> form;

    QString confirmationFile() const { return dir.filePath("Potwierdzenie_eWUS.xml"); }
    // The tests never create this folder, so saving a confirmation there fails with the system's
    // own error.
    QString missingFolder() const { return dir.filePath("missing"); }

    // Replaces the window; the old one's Kalmoro_Destroy is forgotten with the calls.
    bool openForm(const QString& folder, MessageBoxes& with)
    {
        // The order matters: the old window's destructor still calls the library, so the record is
        // cleared after it and before the new window's constructor. That is why the expected call
        // lists begin with Fn::Create alone.
        form.reset();
        fake::reset();
        form = std::make_unique<TMainForm>(folder.toStdString(), with);
        form->show();
        form->activateWindow();
        // Focus and key events behave as for a user only in an active window, so a window that
        // does not become active fails the test here.
        return QTest::qWaitForWindowActive(form.get());
    }

    // A check answer that brings a confirmation to save.
    static void answerInsured()
    {
        // 16 is the length of "<potwierdzenie/>". The 1 in the record makes the memo say "Pacjent
        // ubezpieczony."; a record with 0 gives "Brak pacjenta w CWU." instead.
        fake::answerCheck({fake::record(1, "Jan", "Kowalski"), "<potwierdzenie/>", 16});
    }

    // The memo's paragraphs come back joined by '\n'. An empty memo gives a list with one empty
    // string, not an empty list.
    static QStringList memoLines(const QPlainTextEdit* memo)
    {
        return memo->toPlainText().split(u'\n');
    }

private slots:
    // Runs once, before the other tests. If it fails, QtTest runs none of them, so a machine
    // without Qt's Polish translations is reported here and not as a wrong menu text later.
    void initTestCase()
    {
        // As the program does; the test process runs in whatever locale CI has.
        QVERIFY(installQtPolish());
    }

    // A failure here makes QtTest skip the test itself, so tests may rely on `form` being set. The
    // recorded boxes are emptied before the window is made, so an error shown during its creation
    // is still seen.
    void init()
    {
        QVERIFY(dir.isValid());
        boxes = {};
        QVERIFY(openForm(dir.path(), boxes));
    }

    // QtTest runs this after a failed test too, so a box such a test left open is deleted before
    // the window that may be its parent. The library hook has to go first, because destroying the
    // window still makes one library call.
    void cleanup()
    {
        fake::duringCalls({});  // a test's hook may point into its finished frame
        while (QWidget* modal = QApplication::activeModalWidget()) delete modal;
        form.reset();
        // Otherwise a later test could find this confirmation and pass without having saved its
        // own.
        QFile::remove(confirmationFile());
    }

    // Nothing is pressed or typed here, so the call to Create comes from the window's constructor
    // alone. The branch field is the one field that does not start empty: it shows its minimum, 1.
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

    // The fixture's window has already made its own Create call, so the record is cleared first
    // and the one call found must come from `hidden`. `quiet` is declared before the window
    // because the window refers to it until it is destroyed.
    void createsTheLibraryBeforeFirstShown()
    {
        fake::reset();
        RecordingBoxes quiet;
        TMainForm hidden(dir.path().toStdString(), quiet);
        QCOMPARE(fake::functionsCalled(), std::vector<Fn>{Fn::Create});
        QVERIFY(!hidden.isVisible());
    }

    // Checks the window as a whole: its names, size and frame, that its controls stay put when it
    // grows, that no shortcut is hidden in a text, and that there are no controls beyond the
    // designed ones.
    void windowFrame()
    {
        QCOMPARE(form->objectName(), QStringLiteral("MainForm"));
        QCOMPARE(form->windowTitle(), QStringLiteral("MainForm"));
        QCOMPARE(form->size(), QSize(476, 479));
        QCOMPARE(form->backgroundRole(), QPalette::Button);
        const Qt::WindowFlags frame = Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                      Qt::WindowCloseButtonHint;
        // Only these flags are compared; the platform or Qt may add others to the window.
        QCOMPARE(form->windowFlags() & frame, frame);
        QVERIFY(form->minimumSize() != form->maximumSize());

        FIND(BitBtn3, QPushButton, "BitBtn3");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        // The controls stand at fixed pixel places with no Qt layout, so a larger window must
        // leave them where they were. One button and the memo stand for the rest.
        form->resize(900, 700);
        QTRY_COMPARE(form->size(), QSize(900, 700));
        QCOMPARE(BitBtn3->geometry(), QRect(344, 352, 113, 121));
        QCOMPARE(mUpr->geometry(), QRect(16, 40, 297, 97));

        // No accelerators of any kind, and no button that Enter or Escape would press.
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
            // A default button would be pressed by Enter from any field, while here Enter may
            // press only the button that has the focus.
            QVERIFY(!button->isDefault() && !button->autoDefault());
            QVERIFY(button->shortcut().isEmpty());
        }
        // In a label with a buddy, and in a button or group box, Qt would turn the letter after
        // '&' into an Alt shortcut. The search goes through all levels, so controls inside the
        // group boxes are covered.
        for (QWidget* w : form->findChildren<QWidget*>())
            QVERIFY2(!shownText(w).contains(u'&'), qPrintable(w->objectName()));

        // Exactly the designed controls, apart from Qt's own parts of them.
        const QStringList designed = {"Label1", "GroupBox1", "Label2", "Label3", "cbLekarz",
                                      "lSW", "Label4", "eLogin", "eHaslo", "eSW", "seOddzial",
                                      "BitBtn1", "GroupBox2", "Label5", "ePesel", "BitBtn2",
                                      "mUpr", "BitBtn3"};
        QStringList found;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // Only children of the window or of a group box count. This leaves out what Qt puts
            // inside a control, such as the spin field's line edit or the memo's viewport.
            const QWidget* parent = w->parentWidget();
            if (parent == form.get() || qobject_cast<const QGroupBox*>(parent))
                found << w->objectName();
        }
        // Both lists are sorted because findChildren follows the widget tree, not the order
        // written above. A surplus, absent or doubled control makes them differ.
        found.sort();
        QStringList expected = designed;
        expected.sort();
        QCOMPARE(found, expected);
    }

    // What each control of the window's table is made of here; where it stands and what
    // it says come from the table itself.
    void controls_data()
    {
        QTest::addColumn<int>("control");
        QTest::addColumn<QByteArray>("kind");
        // Each row is named after its control, so a failure says which one it was. The name passes
        // through std::string because newRow needs a terminated C string.
        const auto row = [](layout::Control control, const char* kind) {
            QTest::newRow(std::string(layout::row(control).name).c_str()) << static_cast<int>(control) << QByteArray(kind);
        };
        row(layout::Control::Label1, "QLabel");
        row(layout::Control::GroupBox1, "QGroupBox");
        row(layout::Control::Label2, "QLabel");
        row(layout::Control::Label3, "QLabel");
        row(layout::Control::cbLekarz, "QCheckBox");
        row(layout::Control::lSW, "QLabel");
        row(layout::Control::Label4, "QLabel");
        row(layout::Control::eLogin, "QLineEdit");
        row(layout::Control::eHaslo, "QLineEdit");
        row(layout::Control::eSW, "QLineEdit");
        // The field's own class derives from this one, and inherits() accepts a base class. The
        // tests use the field only through what QAbstractSpinBox offers.
        row(layout::Control::seOddzial, "QAbstractSpinBox");
        row(layout::Control::BitBtn1, "QPushButton");
        row(layout::Control::GroupBox2, "QGroupBox");
        row(layout::Control::Label5, "QLabel");
        row(layout::Control::ePesel, "QLineEdit");
        row(layout::Control::BitBtn2, "QPushButton");
        row(layout::Control::mUpr, "QPlainTextEdit");
        row(layout::Control::BitBtn3, "QPushButton");
    }

    void controls()
    {
        // Compares one real control with its row of the table: class, parent, text, place and
        // masking.
        QFETCH(int, control);
        QFETCH(QByteArray, kind);
        const layout::ControlRow& designed = layout::row(static_cast<layout::Control>(control));

        auto* widget = form->findChild<QWidget*>(QString::fromUtf8(designed.name));
        QVERIFY(widget != nullptr);
        QVERIFY2(widget->inherits(kind), widget->metaObject()->className());
        // A row without a parent belongs to the window itself, whose object name comes from the
        // table too.
        const std::string_view parent =
            designed.parent ? layout::row(*designed.parent).name : layout::kWindow.name;
        QCOMPARE(widget->parentWidget()->objectName(), QString::fromUtf8(parent));
        QCOMPARE(shownText(widget), QString::fromUtf8(designed.text));
        const layout::Place& at = designed.place;
        // A control that fits its text has only a designed position; its size depends on the font
        // and so must equal Qt's size hint. Other controls have all four numbers fixed.
        if (at.fitsText()) {
            QCOMPARE(widget->pos(), QPoint(at.left, at.top));
            QCOMPARE(widget->size(), widget->sizeHint());
        } else {
            QCOMPARE(widget->geometry(), QRect(at.left, at.top, at.width, at.height));
        }
        auto* edit = qobject_cast<QLineEdit*>(widget);
        // For anything that is not a line edit the left side is false, so a row marked as masked
        // but built as another kind of control would fail as well.
        QCOMPARE(edit != nullptr && edit->echoMode() == QLineEdit::Password, designed.masked);
    }

    // The frame's top line runs through the middle of the caption, above the first row
    // of controls at y=16.
    void groupCaptionsSitOnTheFrameLine_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("LOGOWANIE") << "GroupBox1";
        QTest::newRow("SPRAWDZANIE UPRAWNIEŃ") << "GroupBox2";
    }

    void groupCaptionsSitOnTheFrameLine()
    {
        // Finds the caption and the frame line by their pixels: the box is drawn into an image,
        // and two strips of it are scanned row by row for anything that is not background.
        QFETCH(QString, box);
        auto* group = form->findChild<QGroupBox*>(box);
        QVERIFY(group != nullptr);
        QImage image(group->size(), QImage::Format_RGB32);
        group->render(&image, {}, {}, QWidget::DrawWindowBackground);  // no controls
        // The centre of the box is bare, since its children were left out of the drawing, so its
        // colour can serve as the background.
        const QRgb background = image.pixel(group->width() / 2, group->height() / 2);
        // True when row y has a pixel of another colour from x0 up to, but not including, x1.
        const auto drawn = [&](int x0, int x1, int y) {
            for (int x = x0; x < x1; ++x)
                if (image.pixel(x, y) != background) return true;
            return false;
        };
        const int captionWidth = QFontMetrics(group->font()).horizontalAdvance(group->title());
        QList<int> lineRows, captionRows;
        for (int y = 0; y < 40; ++y) {
            // The strip from 60 to 20 pixels before the right edge lies past the caption and short
            // of the corner, so what is drawn there near the top is the frame's line.
            if (drawn(group->width() - 60, group->width() - 20, y)) lineRows << y;
            // This strip runs along the caption at the left, so its rows are those that the
            // letters cover.
            if (drawn(12, 8 + captionWidth, y)) captionRows << y;
        }
        QVERIFY(!lineRows.isEmpty() && !captionRows.isEmpty());
        // Rows count from 0, so the lowest row of the line may be 15 at most. The next two checks
        // then want letters both above and below the line.
        QVERIFY2(lineRows.last() < 16, qPrintable(QString::number(lineRows.last())));
        QVERIFY(captionRows.first() < lineRows.first());
        QVERIFY(captionRows.last() > lineRows.last());
    }

    void fonts()
    {
        // Sizes and families are those the controls ask for, so this part does not depend on which
        // fonts the system has.
        QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form->font().pointSize(), 8);
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // Unnamed widgets and those with names starting in "qt_" are Qt's inner parts, not
            // controls of the table.
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
            const bool memo = w->objectName() == "mUpr";
            QCOMPARE(w->font().family(), memo ? QStringLiteral("Courier New") : QStringLiteral("Tahoma"));
            QCOMPARE(w->font().pointSize(), 8);
            // Compared both ways: group boxes must be bold and everything else must not, including
            // controls inside a group box, which would inherit its bold if their own weight were
            // not set.
            QVERIFY2(w->font().bold() == (qobject_cast<QGroupBox*>(w) != nullptr),
                     qPrintable(w->objectName()));
        }
        // Whatever font the system gives the memo, the names of a check start in one column.
        FIND(mUpr, QPlainTextEdit, "mUpr");
        // QFontInfo describes the font really used, which may be a substitute when Courier New is
        // not installed.
        QVERIFY(QFontInfo(mUpr->font()).fixedPitch());
        const QFontMetrics metrics(mUpr->font());
        // Both strings are ten characters long: "Imię:" with five blanks and "Nazwisko:" with one.
        // Equal widths also show that "ę" takes no more room than the other letters.
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("Imię:     ")),
                 metrics.horizontalAdvance(QStringLiteral("Nazwisko: ")));
    }

    void labelsNameTheirFields_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        // The rows come from the table itself, so a label that is later given a field is tested
        // without a change here.
        for (const layout::ControlRow& row : layout::kControls)
            if (row.names)
                QTest::newRow(std::string(row.name).c_str())
                    << QString::fromUtf8(row.name) << QString::fromUtf8(layout::row(*row.names).name);
    }

    void labelsNameTheirFields()
    {
        // Setting the buddy is what gives the field its accessible name: a screen reader then
        // announces the field by its label's text, which the last comparison checks.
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
        // Tab goes round the table's chain, from its first control to its first again.
        QStringList chain;
        for (layout::Control control : layout::tabChain())
            chain << QString::fromUtf8(layout::row(control).name);
        // Moves the first name to the end, so A, B, C becomes B, C, A. Focus starts on A, and
        // these are the controls that as many Tabs as there are names should reach in turn.
        chain << chain.takeFirst();
        FIND(first, QWidget, qPrintable(chain.last()));
        QTRY_COMPARE(QApplication::focusWidget(), first);

        QStringList visited;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            // The key goes to whichever control has the focus at that moment, so a control that
            // swallowed Tab would show up as a repeated name.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != nullptr);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, chain);

        // After the full round the focus is on the first control again, the last name in the list.
        // One step back must reach the end of the chain, which is the name before it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), chain.at(chain.size() - 2));
    }

    void memoIsReadOnlyYetSelectable()
    {
        FIND(mUpr, QPlainTextEdit, "mUpr");
        QVERIFY(mUpr->focusPolicy() & Qt::TabFocus);
        QCOMPARE(mUpr->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(mUpr->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Long enough to be wrapped, which the last check of this test needs.
        const QString line = QStringLiteral("Pacjent NIE ubezpieczony. Pacjent NIE ubezpieczony.");
        form->addMemoLine(line.toStdString());
        mUpr->setFocus();
        // A different text goes to the clipboard first. A paste that got through would show in the
        // memo, and the copy below cannot pass on what the clipboard held already.
        QGuiApplication::clipboard()->setText(QStringLiteral("wklejone"));
        type(mUpr, QStringLiteral("x"));
        QTest::keyClick(mUpr, Qt::Key_Backspace);
        QTest::keyClick(mUpr, Qt::Key_Delete);
        QTest::keyClick(mUpr, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(mUpr, Qt::Key_Return);
        QCOMPARE(mUpr->toPlainText(), line);

        // Selecting and copying by keyboard works in a read-only edit only with
        // Qt::TextSelectableByKeyboard set, so this guards the memo's interaction flags.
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
        // Taken from the locale in use, because the same row must hold where the decimal sign is a
        // comma and where it is a point.
        const QString point = QLocale().decimalPoint();
        // The rules themselves are tested with the actions; these rows show the field
        // applies them to keys, on losing the focus and when read.
        QTest::newRow("above the range becomes 16") << "20" << "16" << 16;
        // Zero lies below the range of 1 to 16, so leaving the field turns it into the nearer
        // bound, 1.
        QTest::newRow("zero becomes 1") << "0" << "1" << 1;
        // "a", the blank and "b" never enter the field, so the digits join into 15, which is in
        // range and stays.
        QTest::newRow("letters and blanks are dropped") << "1a b5" << "15" << 15;
        QTest::newRow("Enter is dropped") << "1\r3" << "13" << 13;
        QTest::newRow("the locale's decimal number stays and reads as 1")
            << "2" + point + "5" << "2" + point + "5" << 1;
    }

    void branchAsTypedReachesTheLogin()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, branch);
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        FIND(BitBtn1, QPushButton, "BitBtn1");

        seOddzial->setFocus();
        // The field starts with "1". With it selected the first accepted key replaces it, so
        // typing "20" gives 20 and not 120.
        seOddzial->selectAll();
        QTest::keyClicks(seOddzial, typed);
        // The mouse press moves the focus to the button, so the field applies its range before the
        // release triggers the login.
        QTest::mouseClick(BitBtn1, Qt::LeftButton);

        QCOMPARE(seOddzial->text(), shown);
        // The extra parentheses keep the QCOMPARE macro from splitting its arguments at the comma
        // inside the braces.
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        QCOMPARE(fake::calls().back().oddzial, branch);
    }

    void pastedBranchIsKeptAndReadAsOne()
    {
        // Pasting brings in text that typing would refuse. It must survive the loss of focus as
        // well, since only a whole number is moved into the range, and the login then gets the
        // minimum in its place.
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        FIND(BitBtn1, QPushButton, "BitBtn1");
        QGuiApplication::clipboard()->setText(QStringLiteral("abc"));

        seOddzial->setFocus();
        seOddzial->selectAll();
        // The paste replaces the selected "1"; otherwise the field would hold both texts.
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
        // The first step reaches 16 and the other two change nothing. The row with the arrow goes
        // 15, 16 and then stays, so both ways of stepping are tried against the bound.
        QTest::newRow("Up key stops at 16") << "15" << true << false << "16";
        QTest::newRow("Down key stops at 1") << "2" << false << false << "1";
        QTest::newRow("up arrow stops at 16") << "14" << true << true << "16";
        QTest::newRow("down arrow stops at 1") << "3" << false << true << "1";
        QTest::newRow("Up steps by 1") << "5" << true << false << "8";
        // The first step only brings 40 back to 16; the other two give 15 and 14.
        QTest::newRow("down from above the range steps from 16") << "40" << false << false << "14";
        // "abc" counts as 1, so three steps up give 2, 3 and 4.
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
        // Setting the inner edit's text goes round the rules for typed keys, which would not let
        // "abc" in.
        edit->setText(start);

        // The style works out where the arrows are, since their place and size depend on the style
        // in use. Its answer is in the field's own coordinates, which is what mouseClick expects.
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

    void typingIntoAField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("composed");  // committed by a dead key or an input method
        QTest::addColumn<QString>("after");
        const Qt::KeyboardModifiers none = Qt::NoModifier, alt = Qt::AltModifier,
                                    altGr = Qt::GroupSwitchModifier;  // AltGr as Qt on X11 sees it
        // "z" would be refused by the branch field even without Alt, but "5" would be accepted
        // there, so that row shows it is Alt that stops the key.
        for (const char* field : {"eLogin", "eHaslo", "eSW", "ePesel", "seOddzial"}) {
            QTest::addRow("Alt+z in %s types nothing", field) << field << "z" << alt << false << "";
            QTest::addRow("Alt+5 in %s types nothing", field) << field << "5" << alt << false << "";
        }
        QTest::newRow("Alt+Shift+Ż in eLogin types nothing")
            << "eLogin" << "Ż" << (alt | Qt::ShiftModifier) << false << "";
        QTest::newRow("AltGr letters in eLogin arrive") << "eLogin" << "ąłż" << altGr << false << "ąłż";
        QTest::newRow("AltGr letters in eHaslo arrive") << "eHaslo" << "śćń" << altGr << false << "śćń";
        QTest::newRow("AltGr letter in seOddzial is dropped") << "seOddzial" << "ą" << altGr << false << "";
        QTest::newRow("composed é in eLogin arrives") << "eLogin" << "é" << none << true << "é";
        QTest::newRow("composed é in seOddzial is dropped") << "seOddzial" << "é" << none << true << "";
        QTest::newRow("composed digit in seOddzial arrives") << "seOddzial" << "7" << none << true << "7";
        // The text is judged as a whole: "1é" does not leave its digit behind.
        QTest::newRow("composed text with a letter in seOddzial is dropped")
            << "seOddzial" << "1é" << none << true << "";
    }

    void typingIntoAField()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, composed);
        QFETCH(QString, after);
        auto* control = form->findChild<QWidget*>(field);
        QLineEdit* edit = textOf(control);
        QVERIFY(edit != nullptr);
        // The branch field starts with "1", so it has to be emptied before the result can be
        // compared with what was typed.
        edit->clear();
        control->setFocus();

        for (QChar c : typed) {
            // Composed text arrives as input method events below, not as keys, so no key is sent
            // for it.
            if (composed) continue;
            const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(c.toLatin1()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, control, key, QString(c), modifiers);
        }
        if (composed) {
            // What a dead key sends once the letter after it completes "é".
            QInputMethodEvent preedit(QStringLiteral("´"), {});
            // The first event only shows the accent as a composition in progress; the second
            // commits the finished text. Where the commit is refused, the accent must vanish too.
            QApplication::sendEvent(control, &preedit);
            QInputMethodEvent commit;
            commit.setCommitString(typed);
            QApplication::sendEvent(control, &commit);
        }
        QCOMPARE(edit->text(), after);
        // Sizes are compared, not texts, because eHaslo displays a mask character for each letter:
        // "śćń" must show as three of them.
        QCOMPARE(edit->displayText().size(), after.size());  // no composition left showing
    }

    // Space and Enter press the button that has the focus; Enter anywhere else presses
    // nothing and types nothing.
    void keyOnAFocusedControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("pressed");  // a fake::Fn, or -1 for none
        const int none = -1, login = int(Fn::Login), check = int(Fn::Sprawdz), logout = int(Fn::Logout);
        QTest::newRow("Space on Zaloguj") << "BitBtn1" << int(Qt::Key_Space) << login;
        QTest::newRow("Enter on Zaloguj") << "BitBtn1" << int(Qt::Key_Return) << login;
        // The keypad's Enter has a key code of its own, Key_Enter, where the main one sends
        // Key_Return, so both need a row.
        QTest::newRow("keypad Enter on Zaloguj") << "BitBtn1" << int(Qt::Key_Enter) << login;
        QTest::newRow("Enter on Sprawdź") << "BitBtn2" << int(Qt::Key_Return) << check;
        QTest::newRow("Space on Wyloguj") << "BitBtn3" << int(Qt::Key_Space) << logout;
        QTest::newRow("Enter on Wyloguj") << "BitBtn3" << int(Qt::Key_Return) << logout;
        for (const char* field : {"eLogin", "eHaslo", "eSW", "seOddzial", "ePesel", "mUpr"})
            QTest::addRow("Enter in %s", field) << field << int(Qt::Key_Return) << none;
        QTest::newRow("keypad Enter in ePesel") << "ePesel" << int(Qt::Key_Enter) << none;
        QTest::newRow("Enter on Lekarz") << "cbLekarz" << int(Qt::Key_Return) << none;
    }

    void keyOnAFocusedControl()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, pressed);
        auto* widget = form->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        // Kept to show afterwards that the key typed nothing into the field and did not alter the
        // memo.
        const QString before = shownText(widget);
        widget->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), widget);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

        // Any surplus call fails the comparison, so a key that pressed its button twice would be
        // noticed as well.
        std::vector<Fn> expected{Fn::Create};
        if (pressed >= 0) expected.push_back(Fn(pressed));
        QCOMPARE(fake::functionsCalled(), expected);
        QCOMPARE(shownText(widget), before);
        // Enter must not tick the check box, which starts unticked.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) QVERIFY(!box->isChecked());
    }

    // However "Zaloguj" is pressed, even without taking the focus, the branch field has
    // applied its range before the login reads it.
    void branchIsInRangeHoweverZalogujIsPressed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("branch");
        // "mouse", "Space" and "Enter" take the focus from the field first. "click" and
        // "accessibility" do not, so there the range has to be applied by the press itself.
        for (const char* how : {"mouse", "Space", "Enter", "click", "accessibility"})
            QTest::addRow("20 then %s", how) << "20" << how << 16;
        QTest::newRow("0 then click") << "0" << "click" << 1;
        QTest::newRow("-3 then accessibility") << "-3" << "accessibility" << 1;
        QTest::newRow("abc stays and reads as 1 after click") << "abc" << "click" << 1;
    }

    void branchIsInRangeHoweverZalogujIsPressed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(int, branch);
        FIND(seOddzial, QAbstractSpinBox, "seOddzial");
        FIND(edit, QLineEdit, "qt_spinbox_lineedit");
        FIND(BitBtn1, QPushButton, "BitBtn1");
        seOddzial->setFocus();
        QTRY_VERIFY(seOddzial->hasFocus());
        // Set while the field has the focus and past its rules for keys, so "-3" and "abc" are
        // still unchecked when the button is pressed.
        edit->setText(typed);

        if (how == "mouse") {
            QTest::mouseClick(BitBtn1, Qt::LeftButton);
        } else if (how == "Space" || how == "Enter") {
            // The button stands just before the field in the tab chain. Moving there is what makes
            // the field apply its range.
            QTest::keyClick(seOddzial, Qt::Key_Backtab, Qt::ShiftModifier);  // back to Zaloguj
            QCOMPARE(QApplication::focusWidget(), BitBtn1);
            QTest::keyClick(BitBtn1, how == "Space" ? Qt::Key_Space : Qt::Key_Return);
        } else if (how == "click") {
            BitBtn1->click();
            // The focus has not moved, so the value in range cannot have come from the field
            // losing it.
            QVERIFY(seOddzial->hasFocus());
        } else {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(BitBtn1);
            QVERIFY(button != nullptr && button->actionInterface() != nullptr);
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }

        // Polls, because a press through accessibility may run the button's action only after
        // doAction has returned.
        QTRY_COMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        QCOMPARE(fake::calls().back().oddzial, branch);
        // "abc" is no number and stays as it was, though the login got 1. In the other rows the
        // field shows the number that was sent.
        QCOMPARE(seOddzial->text(), branch == 1 && typed == "abc" ? typed : QString::number(branch));
    }

    void loginSendsTheFieldsAndShowsTheAnswer_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("blad");  // CP1250, as the library fills it
        QTest::addColumn<QString>("message");
        // An accepted login leaves the library's error text empty, and the message is then a fixed
        // one.
        QTest::newRow("accepted") << true << QByteArray() << "Zalogowany.";
        // The byte B3 is "ł" in CP1250, so the text reads "Zły login lub hasło" once converted,
        // after the fixed words in front of it.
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
        // Something has to stand in the memo beforehand, or the last check could not tell whether
        // the login cleared it.
        form->addMemoLine("Pacjent ubezpieczony.");
        fake::answerLogin({accepted ? KalmoroBool{1} : KalmoroBool{0}, blad.toStdString()});

        type(eLogin, QStringLiteral("lekarz1"));
        type(eHaslo, QStringLiteral("hasło"));
        type(eSW, QStringLiteral("Łódź"));
        // Aimed at the left end, where the tick square is, since the middle of a wide check box
        // may lie beyond the part that reacts to clicks.
        QTest::mouseClick(cbLekarz, Qt::LeftButton, {}, QPoint(5, cbLekarz->height() / 2));
        QVERIFY(cbLekarz->isChecked());
        QTest::mouseClick(BitBtn1, Qt::LeftButton);

        QCOMPARE(eHaslo->echoMode(), QLineEdit::Password);
        // Checks what is painted, while text() below still returns the real password.
        QVERIFY(!eHaslo->displayText().contains(QStringLiteral("hasło")));
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        const fake::Call& login = fake::calls().back();
        // The texts are login, password and eSW, in CP1250. The last literal is split before "d"
        // because d is a hexadecimal digit and would otherwise be read as part of the escape \xF3.
        QCOMPARE(login.texts, (std::vector<std::optional<std::string>>{
                                  "lekarz1", "has\xB3o", "\xA3\xF3" "d\x9F"}));
        QCOMPARE(login.lekarz, KalmoroBool{1});
        QCOMPARE(login.oddzial, 1);
        // Comparing the whole list also proves that just one message was shown.
        QCOMPARE(boxes.messages, QStringList{message});
        // The login leaves the window as it was.
        QCOMPARE(eLogin->text(), QStringLiteral("lekarz1"));
        QCOMPARE(eHaslo->text(), QStringLiteral("hasło"));
        QCOMPARE(mUpr->toPlainText(), QStringLiteral("Pacjent ubezpieczony."));
    }

    // Follows one check from the typed number to the library call, the memo, the saved file and
    // the message, then runs a second check that finds nobody.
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
        // The path in the message must be the full one, made of the folder given to the window's
        // constructor and the fixed file name.
        QCOMPARE(boxes.messages,
                 QStringList{"Potwierdzenie zaostało zapisane w pliku \"" + confirmationFile() + "\"."});
        QFile saved(confirmationFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file starts with the two bytes FF FE, the mark of little-endian UTF-16, and then
        // holds the library's 16 bytes just as they came.
        QCOMPARE(saved.readAll(), QByteArray("\xFF\xFE<potwierdzenie/>"));

        // The next check starts from an empty memo.
        fake::answerCheck({fake::record(0), {}, 0});
        QTest::mouseClick(BitBtn2, Qt::LeftButton);
        QCOMPARE(memoLines(mUpr), QStringList{"Brak pacjenta w CWU."});
        // Still the one message of the first check: an answer without a confirmation saves nothing
        // and shows no box.
        QCOMPARE(boxes.messages.size(), 1);
    }

    void logoutLeavesTheWindowAsItWas()
    {
        FIND(eLogin, QLineEdit, "eLogin");
        FIND(BitBtn3, QPushButton, "BitBtn3");
        FIND(mUpr, QPlainTextEdit, "mUpr");
        // The field and the memo are filled first, so that a logout which cleared either of them
        // would be caught.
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
        // Replaces the window that init() opened, as the folder for confirmations can be given
        // only to the constructor.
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
        // The three lines about the patient are in the memo although the save failed, so they are
        // written before it and the error does not take them back.
        QCOMPARE(memoLines(mUpr).size(), 3);

        // The error ended only the check: the next button still reaches the library.
        QTest::mouseClick(BitBtn3, Qt::LeftButton);
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Sprawdz, Fn::Logout}));
    }

    // The system's busy cursor stands over the application while the library works, from
    // the window's start to its end, and is gone again before any box.
    void waitCursorOnlyWhileTheLibraryWorks()
    {
        QStringList seen;
        CursorAtBoxes cursorAtBoxes(seen);
        // Done by hand instead of with openForm, because the hook has to be set after the record
        // is reset and before the new window makes its Create call.
        form.reset();
        fake::reset();
        fake::duringCalls([&seen](Fn fn) {
            seen << QString::fromLatin1(fake::nameOf(fn)) + ": " + overrideCursorNow();
        });
        // The folder does not exist, so the check ends in an error box while the login ends in a
        // message box, and both kinds are covered in one run.
        form = std::make_unique<TMainForm>(missingFolder().toStdString(), cursorAtBoxes);
        fake::answerLogin({1, {}});
        answerInsured();
        for (const char* button : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
            FIND(pressed, QPushButton, button);
            pressed->click();
            seen << QString::fromLatin1(button) + " done: " + overrideCursorNow();
        }
        // Destroyed here so that the Destroy call lands in the list, and while `cursorAtBoxes`,
        // which the window refers to, still exists.
        form.reset();

        // The logout shows no box, so its call is followed directly by the end of the press. Each
        // box finds no override cursor: the cursor is restored before the box is opened, not after
        // it closes.
        QCOMPARE(seen, (QStringList{"Create: wait",
                                    "Login: wait", "message box: none", "BitBtn1 done: none",
                                    "Sprawdz: wait", "error box: none", "BitBtn2 done: none",
                                    "Logout: wait", "BitBtn3 done: none",
                                    "Destroy: wait"}));
        QCOMPARE(overrideCursorNow(), QStringLiteral("none"));
    }

    void realBoxes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QString>("text");
        // The library's text holds tags, which a box left to guess its format would show as bold.
        // Plain text keeps them visible.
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
        // Both answers are prepared for every row; the button named by the row decides which one
        // is used.
        fake::answerLogin({0, "<b>Konto</b> zablokowane"});
        answerInsured();
        auto* pressed = form->findChild<QPushButton*>(button);
        QVERIFY(pressed != nullptr);

        SeenBox seen;
        // Has to come before the click, which does not return until the box has been closed.
        answerNextBox(form.get(), seen);
        QTest::mouseClick(pressed, Qt::LeftButton);

        // A box is titled with the program's name, here the test program's, and not with the
        // window's caption "MainForm".
        QCOMPARE(seen.title, QStringLiteral("ui_mainform_test"));
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.modal);
        QCOMPARE(seen.parent, form.get());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // A window manager shortens a caption that does not fit beside the frame's icon and
    // three buttons; "Zalogowany." alone would make a box too narrow for it.
    void shortMessageBoxShowsItsWholeCaption()
    {
        QVERIFY(openForm(dir.path(), modalBoxes));
        fake::answerLogin({1, {}});
        FIND(BitBtn1, QPushButton, "BitBtn1");
        SeenBox seen;
        answerNextBox(form.get(), seen);
        QTest::mouseClick(BitBtn1, Qt::LeftButton);

        QCOMPARE(seen.text, QStringLiteral("Zalogowany."));
        // The frame belongs to the window manager, so its font is only estimated: the
        // application's own in bold, which is wider than regular.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        const QFontMetrics title(titleFont);
        // Allows 24 pixels for each of the three buttons and for the icon, so the box must be at
        // least 96 pixels wider than its title.
        const int frameButtons = 3 * 24, frameIcon = 24;
        QVERIFY2(seen.width >= title.horizontalAdvance(seen.title) + frameButtons + frameIcon,
                 qPrintable(QString::number(seen.width)));
    }

    // One box of each kind is made and shown again with each text, icon and caption as
    // before; a box made anew for each message left memory behind.
    void boxesAreMadeOncePerKind()
    {
        QVERIFY(openForm(missingFolder(), modalBoxes));
        FIND(BitBtn1, QPushButton, "BitBtn1");
        FIND(BitBtn2, QPushButton, "BitBtn2");
        const QString saveError = "Cannot create file \"" + missingFolder() +
                                  "/Potwierdzenie_eWUS.xml\". No such file or directory.";
        struct Press {
            QPushButton* button;
            bool accepted;
            QString text;
            QMessageBox::Icon icon;
        };
        // The two kinds alternate, and the message text changes from refusal to success and back,
        // so a text or icon kept from an earlier showing would be noticed.
        const Press presses[] = {
            {BitBtn1, false, "Wystąpił błąd: Złe hasło", QMessageBox::NoIcon},
            {BitBtn2, false, saveError, QMessageBox::Critical},
            {BitBtn1, true, "Zalogowany.", QMessageBox::NoIcon},
            {BitBtn2, false, saveError, QMessageBox::Critical},
            {BitBtn1, false, "Wystąpił błąd: Złe hasło", QMessageBox::NoIcon},
        };
        QMap<QMessageBox::Icon, const QMessageBox*> boxOfKind;
        for (const Press& press : presses) {
            // "Złe hasło" in CP1250, split after \xB3 because the following "e" is a hexadecimal
            // digit. It goes unused on an accepted login.
            fake::answerLogin({press.accepted ? KalmoroBool{1} : KalmoroBool{0}, "Z\xB3" "e has\xB3o"});
            answerInsured();
            SeenBox seen;
            answerNextBox(form.get(), seen);
            QTest::mouseClick(press.button, Qt::LeftButton);
            QCOMPARE(seen.text, press.text);
            QCOMPARE(seen.icon, press.icon);
            QCOMPARE(seen.title, QStringLiteral("ui_mainform_test"));
            QCOMPARE(seen.format, Qt::PlainText);
            QVERIFY(seen.modal);
            QCOMPARE(seen.parent, form.get());
            QVERIFY(QApplication::activeModalWidget() == nullptr);
            // The first showing of a kind has no entry yet, so value() returns the box just seen
            // and the check passes. From then on it must be that same box.
            QCOMPARE(boxOfKind.value(press.icon, seen.object), seen.object);
            boxOfKind[press.icon] = seen.object;
        }
        // One box per kind, both owned by the window, so they go when the window does.
        QCOMPARE(form->findChildren<QMessageBox*>().size(), 2);
    }

    // A box shown again looks as a new one: a user who selected its text to copy it, and
    // left the focus there, finds neither on the next box of that kind, and the box fits
    // its new, shorter text.
    void reusedBoxLooksNew()
    {
        QVERIFY(openForm(dir.path(), modalBoxes));
        FIND(BitBtn1, QPushButton, "BitBtn1");
        struct Seen {
            // Starts as true, so that a showing that was never noted fails the check for no
            // selection instead of passing by default.
            bool selected = true;
            QWidget* focus = nullptr;
            QWidget* ok = nullptr;
            QSize size;
        };
        // Prepares the next showing: what the box looks like is noted first, then its text is
        // selected if asked, and then it is closed. The selection is thus what this user leaves
        // behind for the next showing.
        const auto note = [this](Seen& seen, bool selectAll) {
            onNextBox(form.get(), [&seen, selectAll](QMessageBox& box) {
                // This is the name Qt itself gives to the label that holds a message box's text.
                auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                seen = {label != nullptr && label->hasSelectedText(), box.focusWidget(),
                        box.button(QMessageBox::Ok), box.size()};
                if (selectAll && label != nullptr) {
                    label->setFocus();
                    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
                }
                box.accept();
            });
        };

        Seen fresh, copied, sameText, shorter;
        // 200 letters without a blank cannot be broken between words, so this text makes a box of
        // clearly different size than "Zalogowany." does.
        const std::string refusal = std::string(40, 'x') + " " + std::string(200, 'y') + " koniec";
        const struct {
            KalmoroBool accepted;
            std::string text;
            // Refers to one of the four variables above, so each round of the loop fills its own.
            Seen& seen;
            bool selectAll;
        } showings[] = {
            {1, {}, fresh, false},
            {0, refusal, copied, true},
            {0, refusal, sameText, true},
            {1, {}, shorter, false},
        };
        for (const auto& showing : showings) {
            fake::answerLogin({showing.accepted, showing.text});
            note(showing.seen, showing.selectAll);
            QTest::mouseClick(BitBtn1, Qt::LeftButton);
        }

        QVERIFY(!fresh.selected);
        QCOMPARE(fresh.focus, fresh.ok);
        // Without this difference the last size comparison would prove nothing about the box
        // fitting its new text.
        QVERIFY2(copied.size != fresh.size, "the long text should have changed the box's size");
        QVERIFY(!sameText.selected);
        QCOMPARE(sameText.focus, sameText.ok);
        // Same text as the showing before, so a size that differs could only come from the
        // selection and focus left there.
        QCOMPARE(sameText.size, copied.size);
        QVERIFY(!shorter.selected);
        QCOMPARE(shorter.focus, shorter.ok);
        // The first and last showings have the same short text, so the box must have shrunk back
        // to exactly its first size.
        QCOMPARE(shorter.size, fresh.size);
    }

    // An action pressed without the mouse (through accessibility) while a box is open
    // still shows its own box.
    void boxAskedForWhileOneIsOpenIsShownToo()
    {
        QVERIFY(openForm(dir.path(), modalBoxes));
        fake::answerLogin({1, {}});
        FIND(BitBtn1, QPushButton, "BitBtn1");
        SeenBox outer, nested;
        // Held in a named variable, captured by reference, so that it can set itself up again
        // until the first box is open.
        std::function<void()> pressBehindTheBox = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                QTimer::singleShot(10, form.get(), pressBehindTheBox);
                return;
            }
            outer.object = box;
            // Told to ignore the box that is open already, or it would press OK on that one
            // instead of on the new one.
            answerNextBox(form.get(), nested, box);
            // Runs inside the first box's event loop and returns only after the second box has
            // been answered.
            BitBtn1->click();
            // Read once the second box is gone, which shows that the first one is still there with
            // its own text.
            outer.text = box->text();
            box->button(QMessageBox::Ok)->click();
        };
        QTimer::singleShot(10, form.get(), pressBehindTheBox);
        QTest::mouseClick(BitBtn1, Qt::LeftButton);

        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login, Fn::Login}));
        QCOMPARE(outer.text, QStringLiteral("Zalogowany."));
        QCOMPARE(nested.text, QStringLiteral("Zalogowany."));
        // Both texts are the same, so only the addresses show that a second box was really opened:
        // the open one cannot be reused for it.
        QVERIFY(nested.object != nullptr && nested.object != outer.object);
        QCOMPARE(nested.parent, form.get());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void contextMenusAreInPolish_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("entries");
        const QStringList edit = {"Cofnij", "Przywróć", "Wytnij", "Skopiuj", "Wklej", "Usuń",
                                  "Zaznacz wszystko"};
        QTest::newRow("eLogin") << "eLogin" << edit;
        QTest::newRow("ePesel") << "ePesel" << edit;
        // The spin field offers the same entries as its inner edit, followed by its two steps.
        QTest::newRow("seOddzial") << "seOddzial" << edit + QStringList{"Krok do góry", "Krok w dół"};
        // The memo is read-only, so the entries that change text are not offered.
        QTest::newRow("mUpr") << "mUpr" << QStringList{"Skopiuj", "Zaznacz wszystko"};
    }

    void contextMenusAreInPolish()
    {
        QFETCH(QString, control);
        QFETCH(QStringList, entries);
        auto* widget = form->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        QCOMPARE(contextMenuOf(widget), entries);
    }

    void iconNameIsTheTitle()
    {
        // The icon text is set apart from the caption and carries the program's name, so the two
        // differ here.
        QCOMPARE(form->windowIconText(), QStringLiteral("ui_mainform_test"));
        QCOMPARE(form->windowTitle(), QStringLiteral("MainForm"));
    }

    void closingDestroysTheLibraryWithoutLogout()
    {
        FIND(BitBtn1, QPushButton, "BitBtn1");
        fake::answerLogin({1, {}});
        QTest::mouseClick(BitBtn1, Qt::LeftButton);
        // Closing only hides the window, which still exists; the library's state ends later, in
        // the destructor. The login is not followed by a Logout at either point.
        QVERIFY(form->close());
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login}));
        form.reset();
        QCOMPARE(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Login, Fn::Destroy}));
    }
};

// Supplies main() with a QApplication, which the widgets need. As the test class is declared in a
// .cpp file, moc's output for it has to be included after it.
QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
