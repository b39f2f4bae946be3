#include "core/TavruneMacApp.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QApplication::setApplicationName(QStringLiteral("Tavrune"));

    TavruneMacApp tavrune(AppModelEnvironment::system(), [](AppModel &, QWidget *parent) -> QWidget * {
        return new QLabel(QStringLiteral("Tavrune"), parent);
    });
    tavrune.show();
    return app.exec();
}
