/*
 * Checks that the symbol names used by the screens and by Theme lead to icons that can be drawn. A
 * text file maps each name to an icon set and an icon; one test checks the names against that map,
 * another checks the map against the fetched SVG files, and the rest render through Symbols and
 * inspect pixels. Tests that need the icons skip themselves when these are absent, while the name
 * check and the unknown-name check still run.
 */
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {
// Every symbol name the screens draw.
const QStringList kScreenSymbols = {
    "airplane", "arrow.clockwise", "arrow.left", "arrow.right", "arrow.trianglehead.2.clockwise.rotate.90",
    "arrow.up.arrow.down", "arrow.up.right", "bird", "bookmark", "briefcase", "bubble.left",
    "bubble.left.and.bubble.right", "calendar", "calendar.badge.clock", "checkmark", "checkmark.circle",
    "checkmark.circle.fill", "chevron.right", "circle", "cup.and.saucer", "doc.on.doc", "ellipsis",
    "exclamationmark.circle", "externaldrive", "hand.raised", "heart", "hourglass", "laptopcomputer.and.iphone",
    "line.3.horizontal", "line.3.horizontal.decrease.circle", "line.3.horizontal.decrease.circle.fill", "lock",
    "lock.shield", "magnifyingglass", "moon", "person.crop.circle", "sparkle", "sparkles", "square.grid.2x2",
    "square.stack.3d.up", "sun.max", "text.bubble", "wifi.exclamationmark", "xmark.circle.fill",
};

// The icon is a bare file name: folder, "-fill" suffix and extension are added when the path is
// built.
struct MapEntry {
    QString set, icon;
};

// Reads the map afresh on each call. Blank lines and lines starting with # are skipped; the others
// hold three fields separated by whitespace: symbol name, set and icon. Problems are reported with
// EXPECT, so the caller still gets whatever could be read.
QHash<QString, MapEntry> symbolMap()
{
    QFile file(QStringLiteral(TAVRUNE_TEST_DATA_DIR "/../../TavruneMac/resources/symbols.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QHash<QString, MapEntry> map;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = line.split(QRegularExpression("\\s+"));
        EXPECT_EQ(fields.size(), 3) << line.toStdString();
        // Checked before the insert, which would silently replace the earlier entry.
        EXPECT_FALSE(map.contains(fields[0])) << "listed twice: " << line.toStdString();
        // value() gives an empty string for a missing field, so a short row fails the count above
        // without reading out of range.
        map.insert(fields[0], {fields.value(1), fields.value(2)});
    }
    return map;
}

// Asks Theme for the names, so a changed symbol is covered without editing a list here. Names can
// repeat, as when two states share a symbol, which is harmless for lookups.
QStringList themeSymbols()
{
    QStringList names;
    for (AttentionState state : AttentionStates::allCases)
        names << Theme::symbol(state);
    for (const char *topic : {"Prayer requests", "Getting together", "Work", "Family", "Travel", "Plans", "Other"})
        names << Theme::topicSymbol(topic);
    return names;
}

// The regular weight stands for the whole bundle: if the others are missing, the drawing tests
// fail instead of skipping.
bool iconsBundled()
{
    return QDir(":/symbols/regular").exists() && !QDir(":/symbols/regular").isEmpty();
}

TEST(SymbolsTest, EveryScreenAndThemeSymbolIsMapped)
{
    const auto map = symbolMap();
    for (const QString &name : kScreenSymbols + themeSymbols()) {
        ASSERT_TRUE(map.contains(name)) << name.toStdString();
        // The path test below treats any set other than tabler as phosphor, so a misspelt set has
        // to be caught here.
        EXPECT_TRUE(map[name].set == "phosphor" || map[name].set == "tabler") << name.toStdString();
    }
}

TEST(SymbolsTest, EveryMappedIconExistsInTheFetchedSets)
{
    const QString assets = QStringLiteral(TAVRUNE_BUILD_DIR "/assets");
    // Only the phosphor folder decides the skip; if tabler alone is missing, its entries fail.
    if (!QDir(assets + "/phosphor").exists())
        GTEST_SKIP() << "icon sets not fetched";
    const auto map = symbolMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // The symbol's name, not the icon's, selects the filled variant. A name ending in .fill
        // with icon x becomes phosphor/fill/x-fill.svg or tabler/filled/x.svg; only phosphor
        // repeats the style in the file name.
        const bool fill = it.key().endsWith(".fill");
        const QString file = it->set == "tabler" ? QString("%1/tabler/%2/%3.svg").arg(assets, fill ? "filled" : "outline", it->icon)
                                                 : QString("%1/phosphor/%2/%3%4.svg").arg(assets, fill ? "fill" : "regular",
                                                                                          it->icon, fill ? "-fill" : "");
        EXPECT_TRUE(QFile::exists(file)) << it.key().toStdString() << " -> " << file.toStdString();
    }
}

TEST(SymbolsTest, EveryScreenSymbolResolvesInEveryWeight)
{
    if (!iconsBundled())
        GTEST_SKIP() << "icon sets not fetched";
    for (const QString &name : kScreenSymbols + themeSymbols()) {
        for (auto weight : {Symbols::Weight::Thin, Symbols::Weight::Light, Symbols::Weight::Regular}) {
            SCOPED_TRACE(name.toStdString() + " weight " + std::to_string(int(weight)));
            ASSERT_TRUE(Symbols::has(name, weight));
            const QImage image = Symbols::image(name, Theme::plum(), 24, weight);
            ASSERT_FALSE(image.isNull());
            // An image can be non-null and still blank, so pixels with any opacity are counted.
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 0;
            EXPECT_GT(inked, 10);
        }
    }
}

TEST(SymbolsTest, IconsTakeTheRequestedColourAndOpacity)
{
    if (!iconsBundled())
        GTEST_SKIP() << "icon sets not fetched";
    for (const QString name : {"circle", "sparkles" /* the line-drawn set */}) {
        const QColor colour = Theme::withOpacity(Theme::clay(), 0.5);
        // Converted to straight alpha so that the channels hold the requested colour;
        // premultiplied at half opacity they would read about half of it.
        const QImage image = Symbols::image(name, colour, 48).convertToFormat(QImage::Format_ARGB32);
        // Edge pixels are only partly covered, so the most opaque pixel is taken as the sample of
        // the full colour.
        int strongest = 0;
        QRgb sample = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > strongest) {
                    strongest = qAlpha(image.pixel(x, y));
                    sample = image.pixel(x, y);
                }
        SCOPED_TRACE(name.toStdString());
        // 0.5 * 255 is about 128. Strokes blended over each other at half opacity would reach
        // about 191, so opacity has to apply to the icon as a whole.
        EXPECT_NEAR(strongest, 128, 3);
        const QColor seen = QColor::fromRgba(sample);
        EXPECT_NEAR(seen.red(), Theme::clay().red(), 3);
        EXPECT_NEAR(seen.green(), Theme::clay().green(), 3);
        EXPECT_NEAR(seen.blue(), Theme::clay().blue(), 3);
    }
}

TEST(SymbolsTest, UnknownNameDrawsNothing)
{
    EXPECT_FALSE(Symbols::has("no.such.symbol"));
    EXPECT_FALSE(Symbols::has(""));
    EXPECT_TRUE(Symbols::image("no.such.symbol", Theme::ink(), 20).isNull());
    // Data that is not SVG also ends in a null image, so isNull() covers both failures.
    EXPECT_TRUE(Symbols::render("not svg at all", Theme::ink(), 20, Symbols::Weight::Regular).isNull());
}
}
