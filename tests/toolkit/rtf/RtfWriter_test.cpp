// Writing RTF and the bridge to QTextDocument: round trips keep text and attributes.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <filesystem>

#include "RtfTestUtil.h"
#include "support/TestUtil.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/rtf/RtfWriter.h"

namespace {

using rtftest::Describe;

// Sizes are in half points, so 18 means 9 pt. Charset 128 is Shift-JIS and 0 is Western.
tk::RtfCharFormat font(const char* name, int charset, int halfPoints) {
    tk::RtfCharFormat f;
    f.fontName = QString::fromUtf8(name);
    f.charset = charset;
    f.halfPoints = halfPoints;
    return f;
}

// A document with every attribute the model keeps.
tk::RtfDocument sample() {
    tk::RtfCharFormat gothic = font("ＭＳ Ｐゴシック", 128, 18);
    tk::RtfDocument d;
    {
        tk::RtfParagraph p;
        // ソ (83 5C) and 表 (95 5C) end in the byte of a backslash, so code that treated CP932 text
        // byte by byte would see an RTF escape here.
        tk::AppendRun(p, QString::fromUtf8("日本語のソ表示 "), gothic);
        tk::RtfCharFormat f = gothic;
        f.bold = true;
        tk::AppendRun(p, "Bold ", f);
        // The previous attribute goes off as the next comes on, so each of these runs differs from
        // the base format in one attribute and a lost one can be told apart.
        f.bold = false, f.italic = true;
        tk::AppendRun(p, "Italic ", f);
        f.italic = false, f.underline = true;
        tk::AppendRun(p, "Under ", f);
        f.underline = false, f.strikeOut = true;
        tk::AppendRun(p, "Strike ", f);
        f.strikeOut = false, f.color = 0xFF0000;
        tk::AppendRun(p, "Red ", f);
        tk::AppendRun(p, QString::fromUtf8("☃𠮷 "), gothic);  // outside CP932
        tk::AppendRun(p, QString::fromUtf8("Arial café"), font("Arial", 0, 28));
        d.paragraphs.push_back(p);
    }
    {
        tk::RtfParagraph p;
        p.align = tk::RtfAlign::Center;
        p.leftIndent = 20, p.firstIndent = 10, p.rightIndent = 15;
        p.tabs = {36, 72};
        tk::AppendRun(p, "A\tB\tC", gothic);
        d.paragraphs.push_back(p);
    }
    for (const char* item : {"箇条書き１", "箇条書き２"}) {
        tk::RtfParagraph p;
        p.bullet = true;
        // A hanging indent: the first line starts at 10 - 10 = 0 and the following lines at 10.
        p.leftIndent = 10, p.firstIndent = -10;
        tk::AppendRun(p, QString::fromUtf8(item), gothic);
        d.paragraphs.push_back(p);
    }
    {
        tk::RtfParagraph p;
        p.align = tk::RtfAlign::Right;
        // Backslash and braces are RTF syntax and must be escaped. The line separator is a break
        // within the paragraph, not a new paragraph.
        tk::AppendRun(p, QString("a\\b{c}d") + QChar(QChar::LineSeparator) + "e", font("Courier New", 0, 20));
        d.paragraphs.push_back(p);
    }
    {
        // A paragraph without runs, placed last: its alignment and its very existence must survive
        // with no text to carry them.
        tk::RtfParagraph p;
        p.align = tk::RtfAlign::Justify;
        d.paragraphs.push_back(p);
    }
    return d;
}

TEST(RtfWriter, WritesTheRichEditDialect) {
    std::string rtf = tk::WriteRtf(sample());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg932\\deff0", 0), 0u);
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset128 \\'82\\'6c\\'82\\'72 \\'82\\'6f\\'83\\'53"),
              std::string::npos);
    // The empty entry before the first semicolon is colour 0, the automatic colour, so red becomes
    // colour 1.
    EXPECT_NE(rtf.find("{\\colortbl ;\\red255\\green0\\blue0;}"), std::string::npos);
    EXPECT_NE(rtf.find("\\uc1"), std::string::npos);
    // CP932 characters as byte pairs, others as \u with a '?' fallback.
    EXPECT_NE(rtf.find("\\'93\\'fa\\'96\\'7b\\'8c\\'ea\\'82\\'cc\\'83\\'5c"), std::string::npos);
    EXPECT_NE(rtf.find("\\u9731?\\u-10174?\\u-8265?"), std::string::npos);
    EXPECT_NE(rtf.find("caf\\u233?"), std::string::npos);  // under a Western font
    EXPECT_NE(rtf.find("{\\pntext\\f"), std::string::npos);
    EXPECT_NE(rtf.find("{\\*\\pn\\pnlvlblt"), std::string::npos);
    // The model holds points and RTF holds twips, 20 to the point: indents 10, 20 and 15 give 200,
    // 400 and 300, and tabs 36 and 72 give 720 and 1440.
    EXPECT_NE(rtf.find("\\fi200\\li400\\ri300\\tx720\\tx1440\\qc"), std::string::npos);
    EXPECT_NE(rtf.find("a\\\\b\\{c\\}d\\line e"), std::string::npos);
}

TEST(RtfWriter, ReadsBackToTheSameDocument) {
    tk::RtfDocument d = sample();
    std::string rtf = tk::WriteRtf(d);
    // The text comparison comes first because its failure is readable; the equality test after it
    // also covers whatever Describe leaves out.
    EXPECT_EQ(Describe(tk::ReadRtf(rtf)), Describe(d));
    EXPECT_TRUE(tk::ReadRtf(rtf) == d);
    EXPECT_EQ(tk::Cp932ToUtf8(tk::RichToPlain(rtf)),
              "日本語のソ表示 Bold Italic Under Strike Red ?? Arial caf?\r\nA\tB\tC\r\n箇条書き１\r\n箇条書き２\r\n"
              "a\\b{c}d\r\ne\r\n\r\n");
}

TEST(RtfWriter, RewritingWhatWasReadGivesTheSameBytes) {
    // Files of other writers, and inputs the fuzzer found, settle after one pass.
    std::vector<std::filesystem::path> files;
    // directory_iterator does not descend, so the subdirectory is listed by itself.
    for (const auto& dir : {"rtf", "rtf/fuzz"})
        for (const auto& e : std::filesystem::directory_iterator(testutil::Fixture(dir)))
            if (e.path().extension() == ".rtf") files.push_back(e.path());
    // Without a minimum count, the loop below would pass on an empty fixture directory.
    ASSERT_GE(files.size(), 5u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        tk::RtfDocument first = tk::ReadRtf(testutil::ReadFile(f));
        // The first write puts the foreign input into this writer's own form; reading and writing
        // that form again must change no byte. Inputs from the fuzz directory need only this
        // stability, while for the others the model must also stay equal.
        std::string written = tk::WriteRtf(first);
        tk::RtfDocument second = tk::ReadRtf(written);
        EXPECT_EQ(tk::WriteRtf(second), written);
        if (f.parent_path().filename() != "fuzz") EXPECT_EQ(Describe(second), Describe(first));
    }
}

TEST(RtfTextDocument, RoundTripKeepsTextAndAttributes) {
    tk::RtfDocument d = sample();
    QTextDocument doc;
    tk::ToTextDocument(d, &doc);
    // One block per paragraph: the mixed one, the centred one, two bullets, the right-aligned one
    // and the empty one. The line separator starts no block.
    ASSERT_EQ(doc.blockCount(), 6);

    QTextBlock second = doc.findBlockByNumber(1);
    EXPECT_EQ(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Block formats hold pixels at 96 to the inch, so points are multiplied by 4/3: the tab at 72
    // becomes 96.
    EXPECT_DOUBLE_EQ(second.blockFormat().leftMargin(), 20 * 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(second.blockFormat().textIndent(), 10 * 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(second.blockFormat().rightMargin(), 15 * 4.0 / 3.0);
    ASSERT_EQ(second.blockFormat().tabPositions().size(), 2);
    EXPECT_DOUBLE_EQ(second.blockFormat().tabPositions()[1].position, 96.0);

    QTextBlock bullet1 = doc.findBlockByNumber(2), bullet2 = doc.findBlockByNumber(3);
    ASSERT_NE(bullet1.textList(), nullptr);
    EXPECT_EQ(bullet1.textList()->format().style(), QTextListFormat::ListDisc);
    // Neighbouring bullet paragraphs share one list object, and the paragraph after them belongs
    // to none.
    EXPECT_EQ(bullet1.textList(), bullet2.textList());
    EXPECT_EQ(doc.findBlockByNumber(4).textList(), nullptr);

    QTextCursor c(doc.findBlockByNumber(0));
    // The first run has 8 characters, so position 10 lies after "Bo". charFormat() reports the
    // character before the cursor, here the 'o'.
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 10);  // inside "Bold"
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(c.charFormat().fontFamilies().toStringList(), QStringList{QString::fromUtf8("ＭＳ Ｐゴシック")});
    EXPECT_DOUBLE_EQ(c.charFormat().fontPointSize(), 9.0);

    EXPECT_EQ(Describe(tk::FromTextDocument(doc)), Describe(d));
    EXPECT_TRUE(tk::FromTextDocument(doc) == d);
}

TEST(RtfTextDocument, FullChainThroughRtfAndDocumentIsStable) {
    std::string rtf = tk::WriteRtf(sample());
    QTextDocument doc;
    tk::ToTextDocument(tk::ReadRtf(rtf), &doc);
    EXPECT_EQ(tk::WriteRtf(tk::FromTextDocument(doc)), rtf);
}

TEST(RtfTextDocument, IndentsInTheRichEditConvention) {
    // First-line indent from the edge, the other lines relative to the first line.
    tk::RtfParagraph p;
    // The first line starts at 80 and the others 30 further in, so leftIndent is 80 + 30 = 110 and
    // firstIndent is -30.
    tk::SetRichEditIndents(p, {80, 30, 5});
    EXPECT_EQ(p.leftIndent, 110);
    EXPECT_EQ(p.firstIndent, -30);
    EXPECT_EQ(tk::ToRichEditIndents(p), (tk::RichEditIndents{80, 30, 5}));

    QTextBlockFormat f;
    // Here the other lines start 30 before the first one: the margin is 80 - 30 = 50 and the text
    // indent +30, both then scaled to pixels.
    tk::SetBlockIndents(f, {80, -30, 5});
    EXPECT_DOUBLE_EQ(f.leftMargin(), 50 * 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(f.textIndent(), 30 * 4.0 / 3.0);
    EXPECT_EQ(tk::BlockIndents(f), (tk::RichEditIndents{80, -30, 5}));

    // A hanging bullet as a rich-edit control writes it: \fi-200\li200 is first 0, left 10.
    tk::RtfDocument d = tk::ReadRtf("{\\rtf1\\pard\\fi-200\\li200 x\\par}");
    EXPECT_EQ(tk::ToRichEditIndents(d.paragraphs.at(0)), (tk::RichEditIndents{0, 10, 0}));
}

TEST(RtfTextDocument, UnformattedTextTakesTheDocumentFont) {
    QTextDocument doc;
    QFont f(QStringLiteral("Some Face"));
    // 10.5 pt becomes 21 half points. The QFont sets no charset; the expected 128 is supplied by
    // the conversion.
    f.setPointSizeF(10.5);
    doc.setDefaultFont(f);
    doc.setPlainText(QStringLiteral("one\ntwo"));
    EXPECT_EQ(Describe(tk::FromTextDocument(doc)), "L: [Some Face/128 21]\"one\"\nL: [Some Face/128 21]\"two\"\n");
}

TEST(RtfTextDocument, EmptyModelGivesEmptyDocument) {
    QTextDocument doc;
    // Old content shows that the conversion replaces the text instead of adding to it.
    doc.setPlainText("old");
    tk::ToTextDocument({}, &doc);
    EXPECT_TRUE(doc.isEmpty());
    // A QTextDocument keeps one block even when empty, so a model with no paragraphs comes back
    // with one that has no runs.
    ASSERT_EQ(tk::FromTextDocument(doc).paragraphs.size(), 1u);
    EXPECT_TRUE(tk::FromTextDocument(doc).paragraphs[0].runs.empty());
}

// LibreOffice, where installed, reads what we write to the same text.
TEST(RtfWriter, LibreOfficeReadsTheSameText) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
    testutil::TempDir tmp;
    testutil::WriteFile(tmp.path() / "doc.rtf", tk::WriteRtf(sample()));
    // HOME and the profile lie in the temporary directory, so the run neither uses nor locks the
    // user's own profile. The timeout ends a conversion that hangs.
    std::string cmd = "cd '" + tmp.path().string() + "' && HOME='" + tmp.path().string() +
                      "' timeout 120 soffice -env:UserInstallation=file://" + tmp.path().string() +
                      "/profile --headless --convert-to 'txt:Text (encoded):UTF8' doc.rtf";
    std::string out, err;
    ASSERT_EQ(testutil::RunCommand(cmd, &out, &err), 0) << err;
    std::string text = testutil::ReadFile(tmp.path() / "doc.txt");
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // Compare line by line; LibreOffice ends lines with its own convention and shows
    // bullets as a label of its own.
    auto lines = [](std::string s) {
        std::vector<std::string> v;
        std::string line;
        for (char ch : s) {
            if (ch == '\r') continue;
            if (ch == '\n')
                v.push_back(line), line.clear();
            else
                line += ch;
        }
        if (!line.empty()) v.push_back(line);
        return v;
    };
    // Six paragraphs give seven lines because of the line separator. This output is UTF-8, so ☃, 𠮷
    // and é must appear unchanged.
    std::vector<std::string> expected = lines(
        "日本語のソ表示 Bold Italic Under Strike Red ☃𠮷 Arial café\nA\tB\tC\n箇条書き１\n箇条書き２\na\\b{c}d\ne\n\n");
    std::vector<std::string> got = lines(text);
    // This stops the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
        std::string g = got[i];
        if (i == 2 || i == 3) {  // bullet paragraphs: drop the label before the text
            size_t at = g.find(expected[i]);
            ASSERT_NE(at, std::string::npos) << g;
            g = g.substr(at);
        }
        EXPECT_EQ(g, expected[i]) << "line " << i;
    }
}

}  // namespace
