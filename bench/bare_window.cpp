// For reference in the start-up benchmark: an empty window of the main window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("MainForm");
    window.resize(476, 479);
    window.show();
    return app.exec();
}
