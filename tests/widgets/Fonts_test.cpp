/*
 * Checks that Windows font names, Japanese and Latin, resolve to IPA faces through Qt's font
 * substitutions.
 */
#include "widgets/Fonts.h"

#include <gtest/gtest.h>
#include <QFont>
#include <QFontInfo>
#include <QStringList>

namespace {

TEST(Fonts, WindowsJapaneseNamesResolveToIpaFaces) {
    MapJapaneseFonts();
    MapJapaneseFonts();  // a second call changes nothing
    struct Case {
        const char* asked;
        const char* face;
    } cases[] = {
        {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ ゴシック", "IPAGothic"}, {"ＭＳ 明朝", "IPAMincho"},
        {"System", "IPAPGothic"},          {"MS Gothic", "IPAGothic"},
    };
    for (const Case& c : cases) {
        QFont f(QString::fromUtf8(c.asked));
        f.setPixelSize(12);
        // QFontInfo reports the family actually matched, so this fails where the IPA fonts are not
        // installed.
        EXPECT_EQ(QFontInfo(f).family(), c.face) << c.asked;
        // Entries stacked up by the second call would show as more than two.
        EXPECT_EQ(QFont::substitutes(QString::fromUtf8(c.asked)).size(), 2) << c.asked;
    }
}

}  // namespace
