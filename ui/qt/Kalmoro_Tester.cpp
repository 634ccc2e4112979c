#include <QApplication>
#include <QFile>

#include "MessageBoxes.h"
#include "elt_MainForm.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // No application display name: Qt would append it to every window's caption.
    QApplication::setApplicationVersion(QStringLiteral(KALMORO_VERSION));

    ModalMessageBoxes boxes;
    // The confirmation is saved beside the program; Qt finds the program through
    // /proc/self/exe, not argv[0].
    TMainForm form(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                   boxes);
    form.show();
    return QApplication::exec();
}
