#pragma once
#include <string>
#include <vector>

// The text pieces of a help project: topic building blocks in the help compiler's RTF
// dialect, the project file, the contents and map lines. Every text is CP932 bytes and every
// line ends in CR LF. Values taken from the table are copied as they are, so RTF written into
// a comment takes effect in the help file.
namespace helptext {

// "HELPC_" + id with at least five digits.
std::string ContextString(long long id);
// The id with at least five digits, zero-padded ("%.5d").
std::string Digits5(long long id);

// The Japanese label of a declaration kind word (compared after lowering ASCII letters);
// the word itself when it is not a kind word.
std::string TranslateType(const std::string& word);

// Double-byte characters as RTF hex escapes: a CP932 lead byte and the byte after it become
// \'XX each (capital hex digits); every other byte passes. A lead byte that ends the text is
// escaped alone.
std::string EncodeDoubleBytes(const std::string& text);

// Topic building blocks.
std::string TopicFootnotes(long long id, const std::string& title, const std::string& keyword);
std::string TopicHeading(const std::string& text);
std::string LinkBar(const std::string& links);
std::string PopupLink(const std::string& text, long long id);
std::string JumpLink(const std::string& text, long long id);
std::string SubHeading(const std::string& text);
// Each line (split at CR LF, CR or LF; a zero byte ends the text) followed by "\par" CR LF.
std::string TextParagraphs(const std::string& text);
// An indented paragraph that jumps to the topic of row `id`.
std::string RowLink(const std::string& name, long long id);
std::string DeclarationBlock(const std::string& declaration);
// The browse footnote: group and position.
std::string BrowseFootnote(long long group, long long position);

// The RTF document start: header with font and colour tables, then the default paragraph.
std::string DocumentStart();
inline constexpr const char* kDocumentEnd = "}\r\n";

// The project file for a title and a base name.
std::string ProjectFileText(const std::string& title, const std::string& baseName);
// The five header lines of the contents file.
std::string ContentsHeader(const std::string& helpFileName, const std::string& title);
// One line of the context map.
std::string MapLine(long long id, const std::string& name, const std::string& type);

// One row of a member list table; `cells` holds up to three cells.
std::string MemberTableRow(const std::vector<std::string>& cells);
// A member list cell: the run-time mark field, the key mark field and the link.
std::string MemberCell(const std::string& name, long long id, bool runTime, bool key);
// The cells in table order (row by row) for `n` members filled column by column: the result
// holds member positions, -1 for a missing cell at the end of the last row.
std::vector<std::vector<int>> MemberTableLayout(int n);

// UTF-8 source literal as CP932 bytes.
std::string J(const char* utf8);

// The maker's notice behind "COPYRIGHT=" and in the kind's description.
inline constexpr const char* kMaker = "Morvane developers";
inline constexpr const char* kNotice = "Copyright (C) Morvane developers";

}  // namespace helptext
