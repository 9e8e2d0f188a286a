#pragma once
#include <functional>
#include <string>
#include <string_view>

// The text pieces of the HTML site: escaping, declarations as highlighted code with links,
// comments as HTML. Input texts are CP932 bytes as the table holds them; every result is
// UTF-8, well-formed as XML as well as HTML (so a strict parser reads every page).
namespace htmlsite {

// UTF-8 of CP932 bytes.
std::string Utf8(std::string_view cp932);
// UTF-8 text escaped for element content and attribute values (& < > ").
std::string Escape(std::string_view utf8);
// A JSON string literal of UTF-8 text, quotes included; also safe inside a script.
std::string JsonString(std::string_view utf8);

// The declaration text as HTML for a <pre> block: Pascal keywords, comments and strings in
// spans of the classes "kw", "cm" and "st"; each identifier for which `linkOf` gives an href
// (called with the identifier in ASCII lower case) becomes a link of the class "id".
std::string DeclarationHtml(std::string_view cp932, const std::function<std::string(const std::string&)>& linkOf);

// Whether the stored comment holds any visible text (rich or plain).
bool HasComment(std::string_view cp932);
// The comment as HTML block elements. Rich text keeps bold, italic, underline, strike-out,
// colour, size (relative to the comment's main size), alignment, indents, bullets and tab
// stops; plain text is escaped and keeps its line breaks.
std::string CommentHtml(std::string_view cp932);
// The comment's first sentence as plain UTF-8 text (up to the first "。", "．" or ". ", or the
// end of its first non-empty line).
std::string FirstSentence(std::string_view cp932);

}  // namespace htmlsite
