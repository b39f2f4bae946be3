#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The two faces of the application: a sans-serif body face for running text and a serif
// display face (always semibold) for titles. Sizes are in points of the layout, where one
// point is one device-independent pixel, as every other length of the screens.
namespace Typography {
// The text styles a size is given relative to.
enum class TextStyle { LargeTitle, Title, Title2, Title3, Headline, Body, Callout, Subheadline, Footnote, Caption, Caption2 };

QFont body(double size, TextStyle style = TextStyle::Body);
QFont display(double size, TextStyle style = TextStyle::Title);

// Registers the bundled font files ("BodoniModa", then "HankenGrotesk", each in the
// weights the screens use) once per process. Every font request runs it first; calling
// it directly is harmless.
void registerFonts();
// The resource paths registerFonts() tries, in order; absent ones are skipped.
QStringList bundledFontFiles();

// Registers the given font files in order, skipping missing ones and ignoring failures.
// Returns the families that were added. registerFonts() uses it with the bundled files.
QStringList registerFontFiles(const QStringList &paths);

// The family names the two faces ask for first.
QString bodyFamily();
QString displayFamily();
}
