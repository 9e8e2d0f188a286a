#include "parser/ParseQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "parser/ParserCases.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"

namespace {

using parsertest::Outcome;
using parsertest::ParseInto;
using parsertest::Row;

// A file's outcome as the queue hands it on, in the same shape as a plain parse's.
Outcome OutcomeOf(const TParsedFile& f) {
    Outcome out;
    for (const TDeclarationRec& r : f.Records)
        out.rows.push_back(Row(r.Name, r.Type, r.Class, r.Access, r.Declaration, r.Comment, r.Unit));
    if (f.Failure) {
        try {
            std::rethrow_exception(f.Failure);
        } catch (const tk::Exception& e) {
            out.error = e.Message();
        }
    }
    return out;
}

// Units that end in every way a file can: read to the end, a syntax error after some records,
// no unit at all, an empty file, a folder, a missing file, and one with TABs (so the options
// are seen to reach the workers).
class ParseQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string good =
            "unit Good%;\r\ninterface\r\nconst\r\n\tA% = 1; // first\r\ntype\r\n  T% = class\r\n  public\r\n"
            "    procedure Run;\r\n  end;\r\nimplementation\r\nend.\r\n";
        for (int i = 0; i < 40; ++i) {
            std::string text = good;
            for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, std::to_string(i));
            add("good" + std::to_string(i) + ".pas", text);
            if (i == 5) add("broken.pas", "unit Broken;\r\ninterface\r\nconst\r\n  A = 1;\r\n  = 3;\r\n");
            if (i == 9) add("program.pas", "program P;\r\nbegin\r\nend.\r\n");
            if (i == 17) add("empty.pas", "");
            if (i == 23) {
                files.push_back(dir.file("folder.pas"));
                ::mkdir(files.back().c_str(), 0755);
            }
            if (i == 31) files.push_back(dir.file("missing.pas"));
        }
        options.TabWidth = 4;
        options.Dialect = TDialect::Modern;
    }
    void add(const std::string& name, const std::string& text) {
        testutil::WriteFile(dir.file(name), text);
        files.push_back(dir.file(name));
    }
    // What one parser reading the files one after another gives.
    std::vector<Outcome> Sequential() {
        TUnitParser parser;
        parser.SetTabWidth(options.TabWidth);
        parser.SetDialect(options.Dialect);
        std::vector<Outcome> out;
        for (const std::string& f : files) ParseInto(parser, f, out.emplace_back());
        return out;
    }

    testutil::TempDir dir;
    std::vector<std::string> files;
    TParseQueue::Options options;
};

TEST_F(ParseQueueTest, EveryJobCountHandsOnWhatOneParserReadsInListOrder) {
    const std::vector<Outcome> expected = Sequential();
    ASSERT_EQ(expected[6].error, "Syntax Error near Line 5.");  // the fixture fails where meant to
    ASSERT_FALSE(expected[6].rows.empty());
    for (int jobs : {1, 2, 3, 8, 64}) {
        TParseQueue queue(files, options, jobs);
        TParsedFile f;
        size_t i = 0;
        for (; queue.Next(f); ++i) {
            ASSERT_LT(i, files.size()) << jobs;
            EXPECT_EQ(f.FileName, files[i]) << jobs;
            const Outcome got = OutcomeOf(f);
            EXPECT_EQ(got.rows, expected[i].rows) << jobs << " " << files[i];
            EXPECT_EQ(got.error, expected[i].error) << jobs << " " << files[i];
            // Found is false exactly where the parser refused the name itself.
            EXPECT_EQ(f.Found, expected[i].error != "File not found.") << jobs << " " << files[i];
        }
        EXPECT_EQ(i, files.size()) << jobs;
        EXPECT_FALSE(queue.Next(f)) << jobs;
    }
}

TEST_F(ParseQueueTest, LeavingEarlyStopsTheWorkersAndAnEmptyListEndsAtOnce) {
    for (int jobs : {1, 4}) {
        TParseQueue queue(files, options, jobs);
        TParsedFile f;
        ASSERT_TRUE(queue.Next(f));
        EXPECT_EQ(f.FileName, files[0]);
        // The queue goes out of scope with most files untaken: its workers must end.
    }
    TParseQueue none({}, options, 4);
    TParsedFile f;
    EXPECT_FALSE(none.Next(f));
}

}  // namespace
