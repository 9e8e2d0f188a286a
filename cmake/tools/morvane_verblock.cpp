// Build-time tool: turns a version definition (written by morvane_version_block in
// MorvaneVersion.cmake) into a version block and writes it as a source file that
// places the block in the ELF section ".morvane_version", or as a resource script
// plus the raw block for Windows resource compilers.
//
//   morvane_verblock --definition FILE [--set Key=Value]... (--cpp OUT.cpp | --rc OUT.rc)
//
// Definition lines are "Key=Value" (a version string, UTF-8) or "!Setting=Value" for the
// fixed part: !FileVersion, !ProductVersion (dotted numbers), !Language, !CodePage (four
// hex digits), !FileType (1 application, 2 library). In values "\\" stands for a
// backslash, "\n" and "\r" for line ends and "\d" for a dollar sign. A key given again
// replaces the earlier value and keeps its place.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/version/VersionBlock.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "morvane_verblock: %s\n", message.c_str());
    std::exit(1);
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'd' ? '$' : c;
    }
    return out;
}

// Leading dotted numbers of a version text ("1.0.x" -> 1.0.0.0); zeros when there are none.
void NumericVersion(const std::string& text, std::uint32_t* ms, std::uint32_t* ls) {
    std::string digits;
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.') break;
        digits += c;
    }
    while (!digits.empty() && digits.back() == '.') digits.pop_back();
    std::uint16_t p[4];
    if (!tk::ParseVersionNumber(digits, p)) p[0] = p[1] = p[2] = p[3] = 0;
    *ms = std::uint32_t{p[0]} << 16 | p[1];
    *ls = std::uint32_t{p[2]} << 16 | p[3];
}

std::uint16_t Hex16(const std::string& text, const char* what) {
    if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail(std::string(what) + " must be four hexadecimal digits, not '" + text + "'");
    return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

struct Definition {
    std::vector<std::pair<std::string, std::string>> strings;
    std::string fileVersion, productVersion, language = "0411", codePage = "03A4", fileType = "1";

    void Take(const std::string& line) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) Fail("bad definition line '" + line + "'");
        std::string key = line.substr(0, eq), value = Unescape(line.substr(eq + 1));
        if (key[0] == '!') {
            key.erase(0, 1);
            if (key == "FileVersion")
                fileVersion = value;
            else if (key == "ProductVersion")
                productVersion = value;
            else if (key == "Language")
                language = value;
            else if (key == "CodePage")
                codePage = value;
            else if (key == "FileType")
                fileType = value;
            else
                Fail("unknown setting '" + key + "'");
            return;
        }
        for (auto& kv : strings)
            if (kv.first == key) {
                kv.second = value;
                return;
            }
        strings.emplace_back(key, value);
    }
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    Definition def;
    std::string definition, cppOut, rcOut;
    std::vector<std::string> sets;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) Fail("option " + a + " needs a value");
        std::string v = argv[++i];
        if (a == "--definition")
            definition = v;
        else if (a == "--set")
            sets.push_back(v);
        else if (a == "--cpp")
            cppOut = v;
        else if (a == "--rc")
            rcOut = v;
        else
            Fail("unknown option " + a);
    }
    if (definition.empty() || (cppOut.empty() == rcOut.empty()))
        Fail("usage: --definition FILE [--set K=V]... (--cpp OUT | --rc OUT)");
    std::ifstream in(definition, std::ios::binary);
    if (!in) Fail("cannot read " + definition);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) def.Take(line);
    }
    for (const std::string& s : sets) def.Take(s);

    tk::VersionInfoContent content;
    NumericVersion(def.fileVersion, &content.fixed.fileVersionMS, &content.fixed.fileVersionLS);
    NumericVersion(def.productVersion, &content.fixed.productVersionMS, &content.fixed.productVersionLS);
    content.fixed.fileType = def.fileType == "2" ? 2 : 1;
    tk::VersionStringTable table;
    table.language = Hex16(def.language, "LANGUAGE");
    table.codePage = Hex16(def.codePage, "CODEPAGE");
    for (const auto& [k, v] : def.strings)
        if (!v.empty()) table.strings.emplace_back(tk::Utf8ToUtf16(k), tk::Utf8ToUtf16(v));
    content.tables.push_back(std::move(table));

    std::vector<std::uint8_t> block;
    try {
        block = tk::BuildVersionBlock(content);
    } catch (const std::exception& e) {
        Fail(e.what());
    }

    if (!cppOut.empty()) {
        std::ostringstream s;
        s << "// Generated by morvane_verblock: the version block of this binary, read from the\n"
             "// file (not from memory) by the version reader. Do not edit.\n"
             "#if defined(__GNUC__) || defined(__clang__)\n"
             "__attribute__((section(\""
          << tk::kVersionSectionName << "\"), used, aligned(4)))\n"
          << "#endif\n"
             "static const unsigned char morvane_version_block[] = {";
        for (std::size_t i = 0; i < block.size(); ++i) s << (i % 16 ? " " : "\n    ") << int(block[i]) << ",";
        s << "\n};\n";
        WriteFile(cppOut, s.str());
    } else {
        // The same bytes as an ordinary version resource: name 1, type 16.
        std::string bin = rcOut + ".bin";
        WriteFile(bin, std::string(block.begin(), block.end()));
        std::string escaped;
        for (char c : bin) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        WriteFile(rcOut, "1 16 \"" + escaped + "\"\n");
    }
    return 0;
}
