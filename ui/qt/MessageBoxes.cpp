#include "MessageBoxes.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <memory>

#include "ApplicationTitle.h"

namespace {

// QMessageBox fits its width to the text and leaves little room for the caption, which
// window managers then shorten ("K…er"). A spacer as wide as the caption in a title
// bar's font, bold and a little larger, beside the frame's icon and three buttons keeps
// the box wide enough.
void makeRoomForCaption(QMessageBox& box)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    const QFontMetrics title(titleFont);
    const int width = title.horizontalAdvance(box.windowTitle()) + 8 * title.height();
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox* makeBox(QMessageBox::Icon icon, QWidget* parent)
{
    auto* box = new QMessageBox(icon, applicationTitle(), QString(), QMessageBox::Ok, parent);
    // The library's own texts are shown; none of them may turn into markup.
    box->setTextFormat(Qt::PlainText);
    makeRoomForCaption(*box);
    return box;
}

// A box shown again looks as a new one would: the selection a user made to copy the last
// text is gone and the focus is on OK again. (QMessageBox refits its size to the new text
// itself when shown.)
void resetForShowing(QMessageBox& box)
{
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setSelection(0, 0);
    box.button(QMessageBox::Ok)->setFocus();
}

void show(QPointer<QMessageBox>& kept, QMessageBox::Icon icon, QWidget* parent,
          const QString& text)
{
    // A box asked for while the kept one is still open (an action pressed through
    // accessibility behind it) gets one of its own: exec() does not nest.
    if (kept != nullptr && kept->isVisible()) {
        std::unique_ptr<QMessageBox> nested(makeBox(icon, parent));
        nested->setText(text);
        nested->exec();
        return;
    }
    if (kept == nullptr || kept->parentWidget() != parent) {
        delete kept;
        kept = makeBox(icon, parent);
    }
    kept->setText(text);
    resetForShowing(*kept);
    kept->exec();
}

}  // namespace

ModalMessageBoxes::~ModalMessageBoxes()
{
    delete message_;
    delete error_;
}

void ModalMessageBoxes::message(QWidget* parent, const QString& text)
{
    show(message_, QMessageBox::NoIcon, parent, text);
}

void ModalMessageBoxes::error(QWidget* parent, const QString& text)
{
    show(error_, QMessageBox::Critical, parent, text);
}
