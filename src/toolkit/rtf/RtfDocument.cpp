/*
 * Joins a paragraph's runs into plain text and appends new text to it, keeping neighbouring runs
 * of equal format merged.
 */
#include "toolkit/rtf/RtfDocument.h"

namespace tk {

QString RtfParagraph::Text() const {
    QString s;
    for (const RtfRun& r : runs) s += r.text;
    return s;
}

void AppendRun(RtfParagraph& p, const QString& text, const RtfCharFormat& format) {
    if (text.isEmpty()) return;
    if (!p.runs.empty() && p.runs.back().format == format)
        p.runs.back().text += text;
    else
        p.runs.push_back({text, format});
}

}  // namespace tk
