// The floor for the start-up benchmark: the main window's controls, fonts and sizes from
// the window's table, with no logic and no library behind them.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <array>

#include "MainFormLayout.h"

namespace layout = kalmoro::layout;

namespace {

// The table keeps sizes in points, so Qt scales the font with the screen's resolution.
QFont fontOf(layout::Font font)
{
    const layout::FontFace& face = layout::fontFace(font);
    return QFont(QString::fromUtf8(face.face), face.points, face.bold ? QFont::Bold : QFont::Normal);
}

// Builds one control from its table row. The parent owns the widget and deletes it with itself, so
// callers keep the pointer only to look parents up. Each kind needs a case in the switch: widget
// starts as null and is used right after it.
QWidget* make(const layout::ControlRow& row, QWidget* parent)
{
    const QString text = QString::fromUtf8(row.text);
    QWidget* widget = nullptr;
    switch (row.kind) {
    case layout::Kind::label: widget = new QLabel(text, parent); break;
    case layout::Kind::groupBox: widget = new QGroupBox(text, parent); break;
    case layout::Kind::checkBox: widget = new QCheckBox(text, parent); break;
    case layout::Kind::edit: {
        auto* edit = new QLineEdit(text, parent);
        if (row.masked) edit->setEchoMode(QLineEdit::Password);
        widget = edit;
        break;
    }
    case layout::Kind::spin: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(1, 16);
        widget = spin;
        break;
    }
    case layout::Kind::button: widget = new QPushButton(text, parent); break;
    case layout::Kind::memo: {
        auto* memo = new QPlainTextEdit(text, parent);
        memo->setReadOnly(true);
        widget = memo;
        break;
    }
    }
    // The font is set before the size, because adjustSize measures the text in the font the widget
    // has by then.
    widget->setFont(fontOf(row.font));
    if (row.place.fitsText()) {
        widget->move(row.place.left, row.place.top);
        widget->adjustSize();
    } else {
        widget->setGeometry(row.place.left, row.place.top, row.place.width, row.place.height);
    }
    return widget;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared after app, so it is destroyed first: widgets may exist only while the application
    // object does.
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(layout::kWindow.caption));
    window.resize(layout::kWindow.clientWidth, layout::kWindow.clientHeight);
    window.setFont(fontOf(layout::kWindow.font));

    // Indexed by control, so that a row can find its parent's widget. The creation order must name
    // a parent before its children; a null parent would make the child a window of its own.
    std::array<QWidget*, layout::kControlCount> made{};
    for (layout::Control c : layout::creationOrder()) {
        const layout::ControlRow& row = layout::row(c);
        made[layout::indexOf(c)] = make(row, row.parent ? made[layout::indexOf(*row.parent)] : &window);
    }

    // Shown last: children added to a visible parent stay hidden until shown themselves.
    window.show();
    return app.exec();
}
