// A bare toolkit program that shows an empty 640 x 480 window.
#include "FirstPaint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint probe;
    app.installEventFilter(&probe);
    QWidget w;
    w.resize(640, 480);
    w.setWindowTitle("bare");
    w.show();
    return app.exec();
}
