#include "core/SecureStore.h"
#include "platform/SecretServiceKeychain.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QApplication::setApplicationName(QStringLiteral("Tavrune"));

    // Every secret and sealed file goes through the desktop keyring.
    SecretServiceKeychain keychain;
    SecureStore::setKeychain(&keychain);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrune"));
    window.resize(760, 900);
    window.setMinimumSize(540, 680);
    window.setCentralWidget(new QLabel(QStringLiteral("Tavrune"), &window));
    window.show();
    return app.exec();
}
