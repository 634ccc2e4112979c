#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "WindowTexts.h"

namespace {

// Taken from the executable itself, never from argv[0], which the caller chooses.
QString applicationTitle()
{
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QString::fromStdString(kalmoro::applicationTitle(fileName.toStdString()));
}

void show(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
    // The library's own texts are shown; none of them may turn into markup.
    box.setTextFormat(Qt::PlainText);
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
