/*
 * Gives Qt an ordered list of IPA faces for each Japanese Windows font name, so the second face
 * serves where the first is not installed.
 */
#include "widgets/Fonts.h"

#include <QFont>
#include <QString>
#include <QStringList>

void MapJapaneseFonts() {
    // The P names list the proportional IPAP face first, the others the fixed or plain one.
    struct Mapping {
        const char* name;
        const char* faces[2];
    } mappings[] = {
        {"ＭＳ Ｐゴシック", {"IPAPGothic", "IPAGothic"}}, {"ＭＳ ゴシック", {"IPAGothic", "IPAPGothic"}},
        {"ＭＳ 明朝", {"IPAMincho", "IPAPMincho"}},       {"ＭＳ Ｐ明朝", {"IPAPMincho", "IPAMincho"}},
        {"MS PGothic", {"IPAPGothic", "IPAGothic"}},      {"MS Gothic", {"IPAGothic", "IPAPGothic"}},
        {"MS Mincho", {"IPAMincho", "IPAPMincho"}},       {"MS PMincho", {"IPAPMincho", "IPAMincho"}},
        {"System", {"IPAPGothic", "IPAGothic"}},
    };
    for (const Mapping& m : mappings) {
        // The full-width names have to be decoded as UTF-8 to match the names Qt is asked for.
        const QString name = QString::fromUtf8(m.name);
        const QStringList faces{QString::fromUtf8(m.faces[0]), QString::fromUtf8(m.faces[1])};
        // Replace rather than add, so a second call leaves one list per name.
        QFont::removeSubstitutions(name);
        QFont::insertSubstitutions(name, faces);
    }
}
