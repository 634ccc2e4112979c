#include "MessageBoxes.h"

#include <QApplication>
#include <QGridLayout>
#include <QFileInfo>
#include <QMessageBox>

#include "WindowTexts.h"

// Taken from the executable itself, never from argv[0], which the caller chooses.
QString applicationTitle()
{
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QString::fromStdString(kalmoro::applicationTitle(fileName.toStdString()));
}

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

void show(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
    // The library's own texts are shown; none of them may turn into markup.
    box.setTextFormat(Qt::PlainText);
    makeRoomForCaption(box);
    box.exec();
}

}  // namespace

void ModalMessageBoxes::message(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::NoIcon, text);
}

void ModalMessageBoxes::error(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::Critical, text);
}
