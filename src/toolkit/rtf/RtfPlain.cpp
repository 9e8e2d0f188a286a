/*
 * Decides whether comment bytes are RTF or plain CP932 text and turns either into lines ended by
 * CR LF. CommentToPlain picks the path: RTF goes through ReadRtf into a document that PlainText
 * flattens, anything else must pass IsPlainText before PlainTextLines normalises its line ends.
 * Bytes that fail both tests raise an exception.
 */
#include "toolkit/rtf/RtfPlain.h"

#include "toolkit/Exception.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/text/Cp932.h"

namespace tk {

std::string PlainText(const RtfDocument& doc) {
    QString text;
    for (const RtfParagraph& p : doc.paragraphs) {
        for (const RtfRun& r : p.runs)
            for (QChar c : r.text) {
                // U+2028 is the line break inside a paragraph, so it prints as a line end of its
                // own.
                if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                    text += QStringLiteral("\r\n");
                else if (c == QChar::Nbsp)
                    text += u' ';
                else
                    text += c;
            }
        text += QStringLiteral("\r\n");
    }
    return FromQString(text);
}

std::string RichToPlain(std::string_view rtf) { return PlainText(ReadRtf(rtf)); }

bool IsPlainText(std::string_view cp932) noexcept {
    size_t i = 0;
    while (i < cp932.size()) {
        unsigned char c = static_cast<unsigned char>(cp932[i]);
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A) return false;
            ++i;
        } else if (c == 0x7F || c == 0x80 || c == 0xA0 || c >= 0xFD) {
            return false;  // no character of CP932
        } else if (IsLeadByte(c)) {
            // A lead byte at the very end has no trail byte, so cut-off text is refused.
            if (i + 1 >= cp932.size()) return false;
            unsigned char t = static_cast<unsigned char>(cp932[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
            i += 2;
        } else {
            ++i;
        }
    }
    return true;
}

std::string PlainTextLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            out.append(text.substr(start));
            out += "\r\n";
            break;
        }
        out.append(text.substr(start, end - start));
        out += "\r\n";
        // CR LF counts as one line end: "a\r\n\rb" gives "a", an empty line and "b".
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

std::string StreamReadErrorMessage() { return Utf8ToCp932("ｽﾄﾘｰﾑからの読み込みに失敗しました"); }

std::string CommentToPlain(std::string_view comment) {
    // This test comes first because RTF source is mostly ASCII and could pass IsPlainText,
    // printing its markup.
    if (LooksLikeRtf(comment)) return RichToPlain(comment);
    if (!IsPlainText(comment)) throw Exception(StreamReadErrorMessage());
    return PlainTextLines(comment);
}

}  // namespace tk
