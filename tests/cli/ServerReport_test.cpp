// The batch tool on a table on a PostgreSQL server: the same import and every report kind give
// what they give on a table file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/PgCluster.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;

namespace {

// Unsetting both variables keeps the tool from inheriting a display or Qt platform choice from the
// test's environment.
const std::string kCli = "env -u DISPLAY -u QT_QPA_PLATFORM '" + testutil::BinPath("morvane-cli") + "'";

// Nothing inside `s` is escaped, so it must not contain a single quote. The quotes carry blanks
// and shell characters through literally, as in the kind "Help File Project (*.hpj)".
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Every file below `folder` by its relative name, with its bytes (a PDF by its text).
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string bytes;
        if (e.path().extension() == ".pdf")
            EXPECT_EQ(testutil::RunCommand("pdftotext -layout " + Quote(e.path().string()) + " -", &bytes), 0);
        else
            bytes = testutil::ReadFile(e.path());
        // The relative name, such as "help/units.hpj", is the same below both roots, so the two
        // maps can be compared directly.
        out[fs::relative(e.path(), folder).string()] = bytes;
    }
    return out;
}

TEST(ServerReport, ImportAndEveryReportKindGiveWhatTheyGiveOnATableFile) {
    MORVANE_REQUIRE_PG(cluster);
    testutil::TempDir dir;
    const std::string file = dir.file("Samples.DB"), server = cluster->Address("samples");
    const fs::path samples = fs::weakly_canonical(testutil::Fixture("../../samples"));
    std::string units;
    for (const char* unit : {"Inventory", "Logger", "MathUtil", "Shapes"})
        units += " " + Quote((samples / (std::string(unit) + ".pas")).string());
    // Both tables must be filled before any report runs, so a failed import ends the test here.
    for (const std::string& table : {file, server}) {
        std::string out, err;
        ASSERT_EQ(
            testutil::RunCommand(
                kCli + " import --db " + Quote(table) + " --ini " + Quote(dir.file("none.ini")) + units, &out, &err),
            0)
            << table << ": " << out << err;
    }
    struct Case {
        const char *kind, *out;
    } cases[] = {
        {"Bandora Report", "units.pdf"},
        {"Sample Report", "units.rtf"},
        {"Help File Project (*.hpj)", "help/units.hpj"},
        {"HTML Site", "site"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> written[2];
        for (int i = 0; i < 2; ++i) {
            const fs::path root = dir.path() / (i ? "server" : "file");
            // Only the parent of the output is made: "help" for "help/units.hpj", but just the
            // root for "site", which does not exist yet when the tool starts.
            fs::create_directories((root / c.out).parent_path());
            std::string out, err;
            ASSERT_EQ(testutil::RunCommand(kCli + " report --db " + Quote(i ? server : file) + " --kind " +
                                               Quote(c.kind) + " --out " + Quote((root / c.out).string()) +
                                               " --title Samples --units Shapes,logger",
                                           &out, &err),
                      0)
                << c.kind << ": " << err;
            written[i] = Files(root);
            // Both roots are reused by the next kind, whose map would otherwise also hold this
            // kind's files.
            fs::remove_all(root);
        }
        // Two empty maps would compare equal, so a run that wrote nothing has to be caught
        // separately.
        EXPECT_FALSE(written[0].empty()) << c.kind;
        EXPECT_EQ(written[1], written[0]) << c.kind;
    }
}

}  // namespace
