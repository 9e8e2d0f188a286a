/*
 * Composes the text of a help project's files from plain values; nothing here reads the table,
 * writes a file or keeps state between calls. The topic routines return RTF fragments to be
 * appended after DocumentStart, whose outer brace stays open until kDocumentEnd. ContextString
 * ties the outputs together: the footnote of a topic, the links to it and its line in the context
 * map must all spell the id the same way, so they all get it from there.
 */
#include "helpproject/HelpText.h"

#include <cstdio>

#include "toolkit/text/Cp932.h"

namespace helptext {

std::string J(const char* utf8) { return tk::Utf8ToCp932(utf8); }

// The precision sets a minimum of digits and cuts nothing off: 42 gives 00042 and 123456 stays
// 123456. The buffer has room for any 64-bit value with its sign.
std::string Digits5(long long id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5lld", id);
    return buf;
}

std::string ContextString(long long id) { return "HELPC_" + Digits5(id); }

namespace {
struct TTranslation {
    const char* Word;
    const char* Label;  // UTF-8 here; handed out as CP932
};
// The words must be in lower case, because TranslateType lowers only the word it is asked about
// before comparing.
const TTranslation Translations[] = {
    {"class", "オブジェクト"},
    {"const", "定数"},
    {"dispinterface", "ディスパッチインターフェース"},
    {"function", "関数"},
    {"interface", "インターフェース"},
    {"methodmapping", "メソッドマッピング"},
    {"procedure", "手続き"},
    {"property", "プロパティ"},
    {"resourcestring", "リソース文字列"},
    {"threadvar", "スレッド変数"},
    {"type", "型"},
    {"unit", "ユニット"},
    {"var", "変数"},
    {"constructor", "コンストラクタ"},
    {"destructor", "デストラクタ"},
};
}  // namespace

std::string TranslateType(const std::string& word) {
    const std::string lower = tk::LowerAscii(word);
    for (const TTranslation& t : Translations)
        if (lower == t.Word) return J(t.Label);
    // Returned with its own capitals, not in the lowered form.
    return word;
}

// The second byte of a CP932 character can be 5C, the backslash, which RTF would take as the start
// of a control word. The bytes 83 5C therefore become \'83\'5C.
std::string EncodeDoubleBytes(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    auto escape = [&](unsigned char c) {
        out += "\\'";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!tk::IsLeadByte(c)) {
            out += text[i];
            continue;
        }
        escape(c);
        // Taking the second byte here keeps the loop from testing it as a lead byte, since the two
        // value ranges overlap.
        if (i + 1 < text.size()) escape(static_cast<unsigned char>(text[++i]));
    }
    return out;
}

// The footnote marks are the help compiler's: # carries the context string, $ the title, K the
// index keyword and > the window. The window name main must match the one defined under [WINDOWS]
// in ProjectFileText. An empty keyword leaves the topic out of the index.
std::string TopicFootnotes(long long id, const std::string& title, const std::string& keyword) {
    std::string s = "#{\\footnote # " + ContextString(id) + "}\r\n${\\footnote $ " + title + "}\r\n";
    if (!keyword.empty()) s += "K{\\footnote K " + keyword + "}\r\n";
    return s + ">{\\footnote > main}\r\n";
}

// Colour 9 is the blue entry of the table in DocumentStart, counted from 0.
std::string TopicHeading(const std::string& text) { return "{\\keepn \\fs24\\cf9\\b\\sa120 " + text + "\\par}\r\n"; }

std::string LinkBar(const std::string& links) {
    return "{\\pard \\cf0 \\f8\\fs20\\li140\\fi0\\ri140\\sb60\\sa60\\keepn"
           "\\tx150\\tx1280\\tx2410\\tx3540\\tx4680\\tx5810 " +
           links + "\\par}";
}

// Single underline marks a popup and double underline, as in JumpLink, a jump. The hidden \v text
// must follow the link text directly, as it names the target.
std::string PopupLink(const std::string& text, long long id) {
    return "\\ul " + text + "\\ul0{\\v " + ContextString(id) + "}";
}

std::string JumpLink(const std::string& text, long long id) {
    return "\\uldb " + text + "\\uldb0{\\v " + ContextString(id) + "}";
}

std::string SubHeading(const std::string& text) { return "{\\b\\li570\\fi-420\\sb120 " + text + "\\par}\r\n"; }

namespace {
// Lines of a text as a list: CR LF, CR and LF end a line; a final line end adds no line.
template <typename F>
void ForEachLine(const std::string& text, F&& f) {
    // From here on end stands for the text's length, so nothing behind a zero byte is read.
    std::size_t end = text.find('\0');
    if (end == std::string::npos) end = text.size();
    std::size_t i = 0;
    while (i < end) {
        std::size_t j = i;
        while (j < end && text[j] != '\r' && text[j] != '\n') ++j;
        f(text.substr(i, j - i));
        // CR LF is stepped over as one line end; taken singly it would add an empty line. "a", CR
        // LF, CR LF, "b" gives the three lines "a", "" and "b".
        if (j < end) j += (text[j] == '\r' && j + 1 < end && text[j + 1] == '\n') ? 2 : 1;
        i = j;
    }
}
}  // namespace

std::string TextParagraphs(const std::string& text) {
    std::string out;
    ForEachLine(text, [&](const std::string& line) { out += line + "\\par\r\n"; });
    return out;
}

// The first line starts at 430 - 270 = 160 twips and wrapped lines at 430, so a long name hangs
// under its own start.
std::string RowLink(const std::string& name, long long id) {
    return "{\\li430\\fi-270\\uldb " + name + "\\uldb0{\\v " + ContextString(id) + "}\\par}\r\n";
}

std::string DeclarationBlock(const std::string& declaration) {
    return "{\\cf0 \\fs20\\li430\\fi-270\\ri140 \r\n" + TextParagraphs(declaration) + "}\r\n";
}

// The help compiler orders a browse group by comparing text, so the position is padded: group 3,
// position 12 gives ID.3:00012, which sorts behind ID.3:00002.
std::string BrowseFootnote(long long group, long long position) {
    return "+{\\footnote + ID." + std::to_string(group) + ":" + Digits5(position) + "}\r\n";
}

std::string DocumentStart() {
    std::string s =
        "{\\rtf1\\ansi\\deff3\r\n"
        "{\\fonttbl\r\n"
        "    {\\f0\\fswiss Arial;}\r\n"
        "    {\\f1\\fmodern Courier New;}\r\n"
        "    {\\f2\\fnil FixedSys;}\r\n"
        "    {\\f3\\fnil System;}\r\n"
        "    {\\f4\\froman Times New Roman;}\r\n"
        "    {\\f5\\froman Symbol;}\r\n"
        "    {\\f6\\fmodern \\'82l\\'82r \\'83S\\'83V\\'83b\\'83N;}\r\n"
        "    {\\f7\\froman \\'82l\\'82r \\'96\\'be\\'92\\'a9;}\r\n"
        "    {\\f8\\fmodern \\'82l\\'82r \\'82o\\'83S\\'83V\\'83b\\'83N;}\r\n"
        "    {\\f9\\froman \\'82l\\'82r \\'82o\\'96\\'be\\'92\\'a9;}\r\n"
        "}\r\n"
        "{\\colortbl\r\n";
    // The order is fixed by use: \cf numbers in the topics are positions in this table. Changing
    // or inserting an entry recolours them.
    static const int colours[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                       {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {128, 128, 128},
                                       {192, 192, 192}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                       {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
    for (const auto& c : colours)
        s += "    \\red" + std::to_string(c[0]) + "\\green" + std::to_string(c[1]) + "\\blue" + std::to_string(c[2]) +
             ";\r\n";
    s += "}\r\n";
    s += "\\pard \\cf0 \\f8\\fs20\\li140\\fi0\\ri140\\sb60\\sa60\r\n";
    return s;
}

std::string ProjectFileText(const std::string& title, const std::string& baseName) {
    const std::string& b = baseName;
    // The topic, contents, map and log names all derive from the base name and are relative, so
    // these files have to lie beside the project file.
    const std::string lines[] = {
        "; This file is maintained by HCW. Do not modify this file directly.",
        "",
        "[OPTIONS]",
        "HCW=0",
        "COMPRESS=12 Hall Zeck",
        "DBCS=Yes",
        "NOTES=0",
        J("LCID=0x411 0x0 0x0 ;日本語"),
        "REPORT=ON",
        "TITLE=" + title,
        "CNT=.\\" + b + ".cnt",
        std::string("COPYRIGHT=") + kNotice,
        "HLP=.\\" + b + ".hlp",
        "ERRORLOG=.\\" + b + ".log",
        "",
        "[FILES]",
        ".\\" + b + ".rtf",
        "",
        "[MAP]",
        "#include .\\" + b + ".hh",
        "",
        "[WINDOWS]",
        "main=\"\",,27648,(r14876671),(r12632256),f2",
        "",
        "[CONFIG]",
        "BrowseButtons()",
    };
    std::string s;
    for (const std::string& line : lines) s += line + "\r\n";
    return s;
}

std::string ContentsHeader(const std::string& helpFileName, const std::string& title) {
    return ":Base " + helpFileName + "\r\n:Title " + title + "\r\n:Index " + title + " =" + helpFileName +
           "\r\n:Include DELPHI3.CFG\r\n" + J("1 ユニットリスト") + "\r\n";
}

// The number is the id plus 10000: id 7 maps HELPC_00007 to 10007.
std::string MapLine(long long id, const std::string& name, const std::string& type) {
    return "#define " + ContextString(id) + "\t" + Digits5(id + 10000) + "\t\t// " + name + "\t(" + type + ")\r\n";
}

// The eight tab stops serve three cells. Each cell from MemberCell uses two tabs, one behind each
// mark field, and one more tab leads to the next cell: 3 * 2 + 2 = 8. A missing cell still gets
// its leading tab.
std::string MemberTableRow(const std::vector<std::string>& cells) {
    std::string s =
        "{\\pard \\cf0 \\f8\\fs20\\li140\\fi0\\ri140\\sb60\\sa60\\li7170\\fi-7020"
        "\\tx300\\tx650\\tx3400\\tx3560\\tx3910\\tx6660\\tx6820\\tx7170 ";
    for (int j = 0; j < 3; ++j) {
        if (j > 0) s += "\\tab ";
        if (j < static_cast<int>(cells.size())) s += cells[j];
    }
    return s + "\\par}\r\n";
}

// The braces are escaped so that they reach the help compiler as text, where bmc sets the bitmap
// in the line like a character. Without a mark the tab remains, which keeps the names aligned.
std::string MemberCell(const std::string& name, long long id, bool runTime, bool key) {
    return std::string(runTime ? "\\{bmc Running.bmp\\}\\tab " : "\\tab ") +
           (key ? "\\{bmc Key.bmp\\}\\tab" : "\\tab ") + JumpLink(name, id);
}

// Five members need (5 - 1) / 3 + 1 = 2 rows. Going down each column gives the rows 0 2 4 and 1 3
// -1. Testing 3 * i + j against n leaves gaps only at the end of the last row, so with four
// members the rows are 0 2 3 and 1 -1 -1.
std::vector<std::vector<int>> MemberTableLayout(int n) {
    if (n <= 0) return {};
    const int rows = (n - 1) / 3 + 1;
    std::vector<std::vector<int>> table(rows, std::vector<int>(3, -1));
    int next = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < rows; ++i)
            if (3 * i + j < n) table[i][j] = next++;
    return table;
}

}  // namespace helptext
