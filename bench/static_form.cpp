// The floor for the start-up benchmark: the main window's controls, fonts and sizes,
// with no logic and no library behind them.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QFont regular() { return QFont("Tahoma", 8); }

template <typename W>
W* place(QWidget* parent, int x, int y, int w, int h, const QString& text = {})
{
    auto* widget = new W(parent);
    widget->setGeometry(x, y, w, h);
    widget->setFont(regular());
    if constexpr (requires { widget->setText(text); }) widget->setText(text);
    return widget;
}

QGroupBox* group(QWidget* parent, int y, const QString& title)
{
    auto* box = new QGroupBox(title, parent);
    box->setGeometry(16, y, 449, 145);
    QFont bold = regular();
    bold.setBold(true);
    box->setFont(bold);
    return box;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("MainForm");
    window.resize(476, 479);
    window.setFont(regular());

    auto* intro = new QLabel("Przykład wykorzystania biblioteki Kalmoro.", &window);
    intro->move(8, 8);
    intro->adjustSize();

    QGroupBox* logowanie = group(&window, 40, "LOGOWANIE");
    place<QLabel>(logowanie, 16, 16, 105, 21, "Login:");
    place<QLabel>(logowanie, 16, 40, 105, 21, "Hasło:");
    place<QCheckBox>(logowanie, 16, 64, 97, 21, "Lekarz");
    place<QLabel>(logowanie, 16, 88, 105, 21, "Identyfikator:");
    place<QLabel>(logowanie, 16, 112, 105, 21, "Oddział NFZ:");
    place<QLineEdit>(logowanie, 128, 16, 185, 21);
    place<QLineEdit>(logowanie, 128, 40, 185, 21)->setEchoMode(QLineEdit::Password);
    place<QLineEdit>(logowanie, 128, 88, 185, 21);
    auto* oddzial = place<QSpinBox>(logowanie, 128, 112, 185, 22);
    oddzial->setRange(1, 16);
    place<QPushButton>(logowanie, 328, 16, 113, 121, "Zaloguj");

    QGroupBox* sprawdzanie = group(&window, 192, "SPRAWDZANIE UPRAWNIEŃ");
    place<QLabel>(sprawdzanie, 16, 16, 105, 21, "PESEL:");
    place<QLineEdit>(sprawdzanie, 128, 16, 185, 21);
    place<QPushButton>(sprawdzanie, 328, 16, 113, 121, "Sprawdź");
    auto* memo = place<QPlainTextEdit>(sprawdzanie, 16, 40, 297, 97);
    memo->setReadOnly(true);
    memo->setFont(QFont("Courier New", 8));

    place<QPushButton>(&window, 344, 352, 113, 121, "Wyloguj");

    window.show();
    return app.exec();
}
