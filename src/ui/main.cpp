// SPDX-License-Identifier: MIT
// The composition root: builds the real services and starts into the tray.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
