#include "inbox_screens/Typography.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <mutex>

namespace Typography {
namespace {
// The faces "HankenGrotesk-Regular" and "BodoniModa-Regular" go by these family names.
const QString kBodyFamily = QStringLiteral("Hanken Grotesk");
const QString kDisplayFamily = QStringLiteral("Bodoni Moda");

QFont makeFont(const QString &family, QFont::StyleHint hint, const QString &fallback, double size)
{
    registerFonts();
    QFont font;
    // The platform substitutes its own face when the family is not installed.
    font.setFamilies({family, fallback});
    font.setStyleHint(hint);
    // Layout points are device-independent pixels; Qt's points are 1/72 inch.
    double dpi = 96;
    if (auto *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInch();
    font.setPointSizeF(size * 72.0 / dpi);
    return font;
}
}

QStringList registerFontFiles(const QStringList &paths)
{
    QStringList families;
    for (const QString &path : paths) {
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0)
            families += QFontDatabase::applicationFontFamilies(id);
    }
    return families;
}

QStringList bundledFontFiles()
{
    // The display face first, then the body face; each with its regular file first, so a
    // tree holding only the regular files still resolves both faces.
    QStringList files;
    for (const char *face : {"BodoniModa", "HankenGrotesk"})
        for (const char *weight : {"", "-Light", "-Medium", "-SemiBold", "-Bold"})
            files << QStringLiteral(":/fonts/%1%2.ttf").arg(QLatin1String(face), QLatin1String(weight));
    return files;
}

void registerFonts()
{
    static std::once_flag once;
    std::call_once(once, [] { registerFontFiles(bundledFontFiles()); });
}

QString bodyFamily() { return kBodyFamily; }
QString displayFamily() { return kDisplayFamily; }

QFont body(double size, TextStyle)
{
    // The desktop's text size reaches every style alike through the screen's logical DPI.
    return makeFont(kBodyFamily, QFont::SansSerif, QStringLiteral("sans-serif"), size);
}

QFont display(double size, TextStyle)
{
    QFont font = makeFont(kDisplayFamily, QFont::Serif, QStringLiteral("serif"), size);
    font.setWeight(QFont::DemiBold);
    return font;
}
}
