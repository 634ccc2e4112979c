#include <QApplication>

#include "ApplicationTitle.h"
#include "MessageBoxes.h"
#include "ProgramFile.h"
#include "QtPolish.h"
#include "elt_MainForm.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // No application display name: Qt would append it to every window's caption.
    QApplication::setApplicationVersion(QStringLiteral(KALMORO_VERSION));
    // The window's class on X11 is the application name with its first letter raised:
    // the title, which the desktop entry's StartupWMClass names too.
    QApplication::setApplicationName(applicationTitle());
    installQtPolish();

    ModalMessageBoxes boxes;
    // The confirmation is saved beside the program. Its folder stays bytes: Qt's own
    // applicationDirPath() is empty for a folder name that is not valid in the locale.
    TMainForm form(kalmoro::programFile().folder, boxes);
    form.show();
    return QApplication::exec();
}
