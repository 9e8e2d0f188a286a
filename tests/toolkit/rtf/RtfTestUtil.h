/*
 * Renders a document model as text, so a failed comparison shows which attribute differs. The
 * document overload of Describe calls the paragraph overload, which calls the character-format one
 * for each run. Optional attributes are printed only when set.
 */
#pragma once
#include <string>

#include "toolkit/rtf/RtfDocument.h"
#include "toolkit/text/Cp932.h"

// A compact, readable description of a document model for comparisons in tests:
// one line per paragraph, paragraph attributes first, then each run as [attrs]"text".
namespace rtftest {

inline std::string Utf8(const QString& s) {
    QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

inline std::string Describe(const tk::RtfCharFormat& f) {
    std::string s = Utf8(f.fontName) + "/" + std::to_string(f.charset) + " " + std::to_string(f.halfPoints);
    if (f.bold) s += " b";
    if (f.italic) s += " i";
    if (f.underline) s += " u";
    if (f.strikeOut) s += " s";
    // This tests for presence, not value: a run set to black prints #000000, while a run with no
    // colour prints nothing.
    if (f.color) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " #%06x", *f.color);
        s += buf;
    }
    return s;
}

inline std::string Describe(const tk::RtfParagraph& p) {
    std::string s;
    switch (p.align) {
    case tk::RtfAlign::Left: s += "L"; break;
    case tk::RtfAlign::Center: s += "C"; break;
    case tk::RtfAlign::Right: s += "R"; break;
    case tk::RtfAlign::Justify: s += "J"; break;
    }
    // One nonzero indent prints all three, so the centred paragraph in RtfWriter_test.cpp starts
    // "C li20 fi10 ri15 tabs 36 72:".
    if (p.leftIndent || p.firstIndent || p.rightIndent)
        s += " li" + std::to_string(p.leftIndent) + " fi" + std::to_string(p.firstIndent) + " ri" +
             std::to_string(p.rightIndent);
    if (!p.tabs.empty()) {
        s += " tabs";
        for (int t : p.tabs) s += " " + std::to_string(t);
    }
    if (p.bullet) s += " bullet";
    s += ":";
    for (const tk::RtfRun& r : p.runs) {
        QString text = r.text;
        // Breaks inside a paragraph become visible escapes, which keeps each paragraph on one
        // output line.
        text.replace(QChar::LineSeparator, QStringLiteral("\\n"));
        text.replace(u'\t', QStringLiteral("\\t"));
        s += " [" + Describe(r.format) + "]\"" + Utf8(text) + "\"";
    }
    return s;
}

inline std::string Describe(const tk::RtfDocument& d) {
    std::string s;
    for (const tk::RtfParagraph& p : d.paragraphs) s += Describe(p) + "\n";
    return s;
}

}  // namespace rtftest
