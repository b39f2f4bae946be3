#include "core/TavruneMacApp.h"
#include "inbox_screens/InboxView.h"
#include "inbox_screens/Typography.h"
#include "inbox_screens/WelcomeRootView.h"

#include <QApplication>
#include <QLabel>

namespace {
// Screens of later subsystems not wired in yet.
QWidget *placeholder(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QApplication::setApplicationName(QStringLiteral("Tavrune"));
    Typography::registerFonts();

    TavruneMacApp tavrune(AppModelEnvironment::system(), [](AppModel &model, QWidget *parent) -> QWidget * {
        auto *root = new WelcomeRootView(
            [](QWidget *p) { return placeholder(QStringLiteral("Welcome to Tavrune"), p); },
            [&model](QWidget *p) -> QWidget * { return new InboxView(model, p); }, model.showOnboarding(), model.demo(),
            parent);
        QObject::connect(&model, &AppModel::showOnboardingChanged, root,
                         [root, &model] { root->setShowOnboarding(model.showOnboarding()); });
        QObject::connect(&model, &AppModel::demoChanged, root, [root, &model] { root->setDemo(model.demo()); });
        return root;
    });
    tavrune.show();
    return app.exec();
}
