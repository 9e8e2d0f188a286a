// Writes a corpus of Pascal units (CP932, CR LF) in the grammar the unit parser accepts:
// constants (plain, typed, record constants), resource strings, enumerations, sets,
// records with variant parts, procedural and metaclass types, forward and exception
// classes, interfaces, dispatch interfaces, classes with every member kind and access
// section, variables, thread variables and routines, commented in all three comment forms
// with Japanese text. The same seed gives the same files byte for byte.
//
//   gen_corpus --out DIR [--units N] [--classes K] [--seed S]
//
// Defaults (2000 units, 13 classes each) give about 53 MB and 620,000 declarations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/text/Cp932.h"

namespace {

// splitmix64: small, fast and the same on every platform (unlike std distributions).
class Rng {
public:
    // The seed is the whole starting state, so two generators built with the same seed give the
    // same sequence of draws.
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t Next() {
        // The state only ever advances by a fixed odd step, wrapping at 64 bits; the shifts and
        // multiplications work on the copy in z and never feed back into it.
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Result is 0 to n - 1. n must be at least 1, since n = 0 would divide by zero; callers with a
    // computed range check it first.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Takes one draw whatever the outcome, so 0 never hits and 100 always does, but both still
    // move the sequence on.
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint64_t s_;
};

// Kept in UTF-8 here and converted once in main. In CP932 the second byte of ソ and 表 is 5C, a
// backslash, and that of ＋ is 7B, an opening brace, so a reader that ignores lead bytes trips over
// them. The texts land inside quoted strings and all comment forms: a new one must not contain a
// quote, a closing brace, an asterisk with a bracket, or a line break.
const char* const kJapaneseUtf8[] = {
    "ファイルを開いて内容を読み込みます。",
    "この値は設定ファイルに保存されます。",
    "表示の更新を一時的に止めます",
    "項目の数を返します（読み取り専用）",
    "エラーが発生した場合は例外を送出します",
    "日付と時刻の書式：年月日時分秒",
    "既定値はゼロです。負の値は使えません。",
    "一覧の先頭から順に検索します",
    "ソース・表示・保存の三つの状態があります",
    "全角の記号＋－×÷も含みます",
};

// Draws are reduced modulo the table's size, so adding, removing or moving an entry changes the
// corpus a given seed produces. The same holds for the other tables.
const char* const kWords[] = {"Item",  "Count", "Name",   "Value", "Data",  "Index", "Owner", "Parent", "Text",
                              "Color", "Width", "Height", "Left",  "Top",   "Font",  "State", "Mode",   "Kind",
                              "Size",  "Flag",  "Line",   "Page",  "Table", "Field", "Link",  "Node",   "List"};
const char* const kTypes[] = {"Integer", "string", "Boolean", "Double",    "Cardinal", "TObject", "Pointer",
                              "Word",    "Byte",   "Char",    "TDateTime", "Int64",    "Variant"};

// Builds one unit at a time in out_. Each section method appends its text and adds to records_ the
// declarations it counts, so text and count must be changed together. The random sequence and seq_
// run on from unit to unit: a unit's content depends on the ones written before it, and the same
// corpus needs the same units in the same order.
class UnitWriter {
public:
    UnitWriter(Rng& rng, const std::vector<std::string>& japanese, int classes)
        : rng_(rng), jp_(japanese), classes_(classes) {}

    std::string Write(int index, int unitCount, int* records) {
        out_.clear();
        records_ = 0;
        std::string name = UnitName(index);
        Line("{ " + name + ".pas");
        Line("  " + Jp() + " }");
        Line("unit " + name + ";");
        Line("");
        Line("interface");
        Line("");
        std::string uses = "uses SysUtils, Classes";
        // Refers to an earlier unit, index 0 to index - 1; the first unit has none, and Below(0)
        // is not allowed.
        if (index > 0) uses += ", " + UnitName(rng_.Below(index));
        // Half of the units also name a later one. With index 3 of 10 units, Below(6) gives 0 to
        // 5, hence units 4 to 9. The test on the left keeps the last unit from asking for an empty
        // range.
        if (index + 1 < unitCount && rng_.Chance(50))
            uses += ",\r\n  " + UnitName(index + 1 + rng_.Below(unitCount - index - 1));
        Line(uses + ";");
        // One count for the unit itself, besides those the sections add.
        ++records_;
        Line("");
        Constants();
        Types(name);
        Variables();
        Routines();
        Line("");
        Line("implementation");
        Line("");
        Line("end.");
        *records = records_;
        return out_;
    }

    // Pads to five digits, so 42 gives Gen00042. The unit heading, the uses clauses and the file
    // names in main all come from here and so agree.
    static std::string UnitName(int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Gen%05d", i);
        return buf;
    }

private:
    // Ends the line with CR LF. Text that contains a break of its own has to spell out both
    // characters too.
    void Line(const std::string& s) {
        out_ += s;
        out_ += "\r\n";
    }
    const std::string& Jp() { return jp_[static_cast<size_t>(rng_.Below(static_cast<int>(jp_.size())))]; }
    std::string Word() { return kWords[rng_.Below(sizeof kWords / sizeof *kWords)]; }
    std::string Type() { return kTypes[rng_.Below(sizeof kTypes / sizeof *kTypes)]; }
    // The running number is never reused, so these names are unique over the whole corpus, even
    // when the same word is drawn again: for example TCount17 and TCount52.
    std::string Ident(const char* prefix) { return prefix + Word() + std::to_string(seq_++); }

    // A comment in one of the three forms, on its own line(s) or behind a declaration.
    std::string Comment() {
        switch (rng_.Below(4)) {
        case 0: return "{ " + Jp() + " }";
        case 1: return "(* " + Jp() + " *)";
        // This form runs to the end of the line, so whatever calls Comment must put nothing behind
        // it on the same line.
        case 2: return "// " + Jp();
        default: return "{ " + Jp() + "\r\n    " + Jp() + " }";
        }
    }
    // The indent applies to the first line only; the second line of a two-line comment has its own
    // fixed four blanks.
    void CommentLine(const char* indent, int percent) {
        if (rng_.Chance(percent)) Line(indent + Comment());
    }
    std::string Tail(int percent) { return rng_.Chance(percent) ? " " + Comment() : std::string(); }

    // Gives no brackets at all for zero parameters, otherwise one to three, such as "(const AName:
    // Integer; ACount: Byte)".
    std::string Params() {
        int n = rng_.Below(4);
        if (n == 0) return "";
        std::string p = "(";
        for (int i = 0; i < n; ++i) {
            if (i) p += "; ";
            static const char* const mods[] = {"", "const ", "var ", "out "};
            // The inner brackets make a std::string first; two plain character pointers could not
            // be added.
            p += mods[rng_.Below(4)] + ("A" + Word()) + ": " + Type();
        }
        return p + ")";
    }

    void Constants() {
        Line("const");
        // The count is drawn once, in the loop's initialiser: 4 to 7 constants. In the condition
        // it would be drawn anew on every pass.
        for (int i = 0, n = 4 + rng_.Below(4); i < n; ++i) {
            CommentLine("  ", 40);
            std::string c = Ident("c");
            switch (rng_.Below(4)) {
            case 0: Line("  " + c + " = " + std::to_string(rng_.Below(100000)) + ";" + Tail(40)); break;
            // The doubled quote is Pascal's escape for one quote, so the string ends only after
            // the s.
            case 1: Line("  " + c + " = '" + Jp() + "''s';" + Tail(40)); break;
            case 2: Line("  " + c + ": array[0..2] of Integer = (1, 2, 3);" + Tail(40)); break;
            // The semicolon between X and Y is inside the brackets and does not end the
            // declaration.
            default: Line("  " + c + ": TPoint = (X: 1; Y: " + std::to_string(i) + ");" + Tail(40)); break;
            }
            ++records_;
        }
        Line("");
        Line("resourcestring");
        for (int i = 0, n = 2 + rng_.Below(3); i < n; ++i) {
            Line("  " + Ident("S") + " = '" + Jp() + "';" + Tail(30));
            ++records_;
        }
        Line("");
    }

    void Types(const std::string& unit) {
        Line("type");
        std::string e = Ident("T");
        // The suffixes keep the three values distinct even if the same word is drawn three times.
        // The values are not counted, only the enumeration and its set.
        Line("  " + e + " = (" + "ek" + Word() + ", ek" + Word() + "1, ek" + Word() + "2);" + Tail(30));
        Line("  " + e + "Set = set of " + e + ";");
        records_ += 2;
        CommentLine("  ", 60);
        Line("  " + Ident("TRec") + " = packed record");
        Line("    Id: Integer;");
        // A variant part has no end of its own; the single end below closes the record. The record
        // counts once, without its fields.
        Line("    case Kind: Byte of");
        Line("      0: (AsInt: Integer);");
        Line("      1: (AsText: string[20]; Flag: Boolean);");
        Line("  end;");
        Line("  " + Ident("TNotify") + " = procedure(Sender: TObject; Code: Integer) of object;");
        Line("  " + Ident("TCallback") + " = function(P: Pointer): Integer; stdcall;");
        records_ += 3;

        // Adding seq_ to 10000000 keeps the first group at eight digits: 57 gives 10000057.
        std::string guid = "['{" + std::to_string(10000000 + seq_) + "-1234-5678-9ABC-DEF012345678}']";
        std::string intf = Ident("I");
        // The forward line is not counted; the interface counts once, at its full declaration.
        Line("  " + intf + " = interface;");
        CommentLine("  ", 60);
        Line("  " + intf + " = interface(IUnknown)");
        Line("    " + guid);
        ++records_;
        for (int i = 0, n = 2 + rng_.Below(3); i < n; ++i) {
            CommentLine("    ", 40);
            Line("    function " + ("Get" + Word() + std::to_string(i)) + Params() + ": " + Type() + "; stdcall;" +
                 Tail(30));
            ++records_;
        }
        Line("    procedure Run" + Params() + ";");
        Line("    property Prop" + Word() + ": Integer read GetIt write SetIt;");
        records_ += 2;
        Line("  end;");
        Line("");

        std::string disp = Ident("D");
        Line("  " + disp + " = dispinterface");
        Line("    " + guid);
        ++records_;
        for (int i = 0, n = 2 + rng_.Below(3); i < n; ++i) {
            CommentLine("    ", 30);
            // With at most four passes the properties get dispids 1 to 4 and the functions 100 to
            // 103, so they meet neither each other nor the 0 of Items.
            Line("    property " + Word() + std::to_string(i) + ": " + Type() + " dispid " + std::to_string(i + 1) +
                 ";");
            Line("    function Do" + Word() + std::to_string(i) + Params() + ": HResult; dispid " +
                 std::to_string(100 + i) + ";");
            records_ += 2;
        }
        Line("    property Items[Index: Integer]: OleVariant dispid 0; default;");
        ++records_;
        Line("  end;");
        Line("");

        std::string base = "TObject";
        for (int k = 0; k < classes_; ++k) {
            std::string cls = Ident("T");
            // Only the first class gets a forward line, an exception class beside it and the
            // interface. Neither of these two lines adds to records_. The exception's name is
            // unique through the unit's: EGen000420 in Gen00042.
            if (k == 0) {
                Line("  " + cls + " = class;");
                Line("  E" + unit + std::to_string(k) + " = class(Exception);");
            }
            Line("  " + cls + "Class = class of " + cls + ";");
            ++records_;
            CommentLine("  ", 80);
            Line("  " + cls + " = class(" + base + (k == 0 ? ", " + intf : std::string()) + ")" + Tail(30));
            ++records_;
            ClassBody(cls, k == 0 ? intf : std::string());
            Line("  end;");
            Line("");
            // Each class descends from the one before, so 13 classes form a chain 13 deep below
            // TObject.
            base = cls;
        }
    }

    // Adds 5 counts for the private part, one more when intf is given, and 3 to 6 for each of the
    // other three sections. That averages 18.5, or 20.5 with the class and its metaclass; 13
    // classes make about 267 of a unit's roughly 311.
    void ClassBody(const std::string& cls, const std::string& intf) {
        static const char* const kSections[] = {"private", "protected", "public", "published"};
        Line("  private");
        CommentLine("    ", 50);
        Line("    F" + Word() + ", F" + Word() + "2: " + Type() + ";" + Tail(30));
        Line("    F" + Word() + "3: array[0..9] of Integer;");
        // Three fields on two lines: the first line declares two.
        records_ += 3;
        Line("    function Get" + Word() + "(Index: Integer): " + Type() + ";");
        Line("    procedure Set" + Word() + "(Index: Integer; const Value: " + Type() + ");");
        records_ += 2;
        if (!intf.empty()) {
            // A method resolution clause, which ties the interface's Run to a method of another
            // name.
            Line("    procedure " + intf + ".Run = DoRun;");
            ++records_;
        }
        // Starts at 1 because the private section is already written above.
        for (int s = 1; s < 4; ++s) {
            Line(std::string("  ") + kSections[s] + Tail(20));
            CommentLine("    ", 30);
            for (int i = 0, n = 3 + rng_.Below(4); i < n; ++i) {
                CommentLine("    ", 45);
                std::string m = Word() + std::to_string(i);
                switch (rng_.Below(9)) {
                case 0: Line("    constructor Create" + m + Params() + "; virtual;" + Tail(30)); break;
                // Does not use m, but the word was drawn all the same.
                case 1: Line("    destructor Destroy; override;" + Tail(30)); break;
                case 2: Line("    class function New" + m + ": " + cls + ";" + Tail(30)); break;
                case 3: Line("    procedure Do" + m + Params() + "; virtual; stdcall; abstract;" + Tail(30)); break;
                case 4:
                    Line("    procedure WM" + m + "(var Msg: TMessage); message " + std::to_string(1024 + i) + ";");
                    break;
                case 5:
                    // The brackets around the choice are needed: + binds tighter than ?:, so
                    // without them the whole text before it would become the condition.
                    Line("    property " + m + "[Index: Integer]: " + Type() + " read Get" + Word() + " write Set" +
                         Word() + ";" + (rng_.Chance(30) ? " default;" : "") + Tail(30));
                    break;
                case 6:
                    Line("    property Prop" + m + ": " + Type() + " read F" + Word() + " write F" + Word() +
                         " default 0;" + Tail(30));
                    break;
                case 7: Line("    F" + m + ": " + Type() + ";" + Tail(30)); break;
                default:
                    // The result type goes on the next line, so this declaration spans two lines
                    // but counts once.
                    Line("    function Calc" + m + Params() + ":");
                    Line("      " + Type() + "; dynamic;" + Tail(30));
                    break;
                }
                ++records_;
            }
        }
    }

    void Variables() {
        Line("var");
        for (int i = 0, n = 3 + rng_.Below(3); i < n; ++i) {
            CommentLine("  ", 40);
            int names = 1 + rng_.Below(3);
            std::string list;
            for (int j = 0; j < names; ++j) list += (j ? ", " : "") + Ident("G");
            Line("  " + list + ": " + Type() + ";" + Tail(40));
            // Counts every name, not the line: "GItem5, GName6, GLine7: Byte;" adds 3.
            records_ += names;
        }
        Line("");
        Line("threadvar");
        Line("  " + Ident("Tls") + ": Integer;");
        ++records_;
        Line("");
    }

    void Routines() {
        for (int i = 0, n = 4 + rng_.Below(5); i < n; ++i) {
            CommentLine("", 60);
            std::string r = Word() + std::to_string(seq_++);
            if (rng_.Chance(50))
                Line("function " + r + Params() + ": " + Type() + ";" + (rng_.Chance(20) ? " stdcall;" : "") +
                     Tail(30));
            else
                Line("procedure " + r + Params() + ";" + Tail(30));
            ++records_;
        }
    }

    // Both references must outlive the writer. The generator is shared, not copied, so draws made
    // elsewhere would shift the text.
    Rng& rng_;
    const std::vector<std::string>& jp_;
    int classes_;
    std::string out_;
    int records_ = 0;
    // Not reset by Write, unlike out_ and records_; that is what keeps names unique across units.
    int seq_ = 0;
};

int Usage() {
    std::fprintf(stderr, "usage: gen_corpus --out DIR [--units N] [--classes K] [--seed S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    int units = 2000, classes = 13;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Every option takes a value, so a last argument standing alone is a usage error.
        if (i + 1 >= argc) return Usage();
        if (a == "--out")
            outDir = argv[++i];
        else if (a == "--units")
            units = std::atoi(argv[++i]);
        else if (a == "--classes")
            classes = std::atoi(argv[++i]);
        else if (a == "--seed")
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            return Usage();
    }
    // Zero classes is valid and leaves out just the class chain, while at least one unit is
    // required.
    if (outDir.empty() || units <= 0 || classes < 0) return Usage();
    // Files already in the folder stay unless a unit of the same name overwrites them, so a
    // smaller run leaves the higher numbers of a larger one.
    std::filesystem::create_directories(outDir);

    std::vector<std::string> japanese;
    for (const char* s : kJapaneseUtf8) japanese.push_back(tk::Utf8ToCp932(s));

    Rng rng(seed);
    // One writer serves all units, since its counter has to carry on from file to file.
    UnitWriter writer(rng, japanese, classes);
    uint64_t bytes = 0, records = 0;
    for (int i = 0; i < units; ++i) {
        int n = 0;
        std::string text = writer.Write(i, units, &n);
        std::string path = outDir + "/" + UnitWriter::UnitName(i) + ".pas";
        // Binary mode keeps the CR LF and the CP932 bytes as built, and makes the size added to
        // bytes the size of the file.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A file that could not be opened shows up here too, as writing to it leaves the stream
        // failed. Units already written stay in place.
        if (!f) {
            std::fprintf(stderr, "gen_corpus: cannot write %s\n", path.c_str());
            return 1;
        }
        bytes += text.size();
        records += static_cast<uint64_t>(n);
    }
    // The declaration total is the writer's own count, to hold against what an import of the
    // folder reports.
    std::printf("%d units, %llu bytes, %llu declarations expected, in %s\n", units,
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(records), outDir.c_str());
    return 0;
}
