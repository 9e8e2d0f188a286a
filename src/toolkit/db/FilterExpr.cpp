/*
 * Turns a filter text into a tree of FilterNode and evaluates that tree against a row's values.
 * ParseFilter runs a recursive-descent Parser, which pulls tokens from the Lexer one at a time and
 * holds the current one as lookahead. Parsed comparisons carry a field name but no column, while
 * EvalFilter reads the column, so columns must be filled in between the two; FilterFields gathers
 * the comparison nodes for that. Malformed text raises an Exception while parsing.
 */
#include "toolkit/db/FilterExpr.h"

#include <cctype>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

struct Token {
    enum Kind { End, Ident, Quoted, Number, LParen, RParen, Eq, Ne, And, Or, Not } kind = End;
    std::string text;
};

// Holds a reference to the text, so the string must outlive the lexer. Once the text is used up,
// Next returns an End token on each further call, so the parser may advance past the last token.
class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    Token Next() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        Token t;
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        if (c == '(') {
            ++i_;
            t.kind = Token::LParen;
            t.text = "(";  // punctuation keeps its text too, for a message that names it
            return t;
        }
        if (c == ')') {
            ++i_;
            t.kind = Token::RParen;
            t.text = ")";
            return t;
        }
        if (c == '=') {
            ++i_;
            t.kind = Token::Eq;
            t.text = "=";
            return t;
        }
        if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
            i_ += 2;
            t.kind = Token::Ne;
            t.text = "<>";
            return t;
        }
        // Either quote character opens a value and only the same one closes it, so "it's" needs no
        // doubling, while 'it''s' does.
        if (c == '\'' || c == '"') {
            char q = c;
            ++i_;
            t.kind = Token::Quoted;
            for (;;) {
                if (i_ >= s_.size()) throw Exception(Utf8ToCp932("フィルタ式: 引用符で囲んだ値が閉じていません"));
                unsigned char b = static_cast<unsigned char>(s_[i_]);
                if (IsLeadByte(b) && i_ + 1 < s_.size()) {  // a trail byte is never a quote
                    t.text += s_.substr(i_, 2);
                    i_ += 2;
                    continue;
                }
                if (s_[i_] == q) {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {  // doubled quote stands for one
                        t.text += q;
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    return t;
                }
                t.text += s_[i_++];
            }
        }
        // Brackets admit names with spaces and names that would otherwise be keywords: [and] is an
        // Ident because the keyword test is further down.
        if (c == '[') {  // [FIELD NAME]
            size_t end = s_.find(']', i_);
            if (end == std::string::npos) throw Exception(Utf8ToCp932("フィルタ式: ']' がありません"));
            t.kind = Token::Ident;
            t.text = s_.substr(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return t;
        }
        // Bytes from 0x80 up count as name characters, which lets unbracketed names hold
        // double-byte text. The unsigned parameter matters because isalnum is undefined for
        // negative values.
        auto isIdent = [](unsigned char b) { return std::isalnum(b) || b == '_' || b >= 0x80; };
        if (isIdent(static_cast<unsigned char>(c))) {
            size_t start = i_;
            while (i_ < s_.size() && isIdent(static_cast<unsigned char>(s_[i_]))) ++i_;
            t.text = s_.substr(start, i_ - start);
            // Keywords match in any letter case, but the token keeps its original spelling for
            // field names and messages.
            std::string low = LowerAscii(t.text);
            if (low == "and")
                t.kind = Token::And;
            else if (low == "or")
                t.kind = Token::Or;
            else if (low == "not")
                t.kind = Token::Not;
            else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-')
                t.kind = Token::Number;
            else
                t.kind = Token::Ident;
            return t;
        }
        // A '<' without a following '>' ends up here, as does a lone '>', so '=' and '<>' are the
        // only comparisons.
        throw Exception(Utf8ToCp932("フィルタ式: 予期しない文字 '") + c + "'");
    }

private:
    const std::string& s_;
    size_t i_ = 0;
};

class Parser {
public:
    explicit Parser(const std::string& s) : lex_(s) { tok_ = lex_.Next(); }

    // Each precedence level has its own method: Expression handles "or", Term "and", Factor the
    // rest. Since Term consumes each "and" before returning, "a=1 or b=2 and c=3" groups as a=1 or
    // (b=2 and c=3). The loop nests repeated operators to the left.
    std::unique_ptr<FilterNode> Expression() {
        auto left = Term();
        while (tok_.kind == Token::Or) {
            Advance();
            auto n = std::make_unique<FilterNode>();
            n->kind = FilterNode::Or;
            n->left = std::move(left);
            n->right = Term();
            left = std::move(n);
        }
        return left;
    }

    // Expression stops without an error at the first token it cannot use. For "a=1 b=2" it returns
    // after the 1, and this check then rejects b instead of silently dropping the remainder.
    void ExpectEnd() {
        if (tok_.kind != Token::End) throw Exception(Utf8ToCp932("フィルタ式: 予期しない '") + tok_.text + "'");
    }

private:
    void Advance() { tok_ = lex_.Next(); }

    std::unique_ptr<FilterNode> Term() {
        auto left = Factor();
        while (tok_.kind == Token::And) {
            Advance();
            auto n = std::make_unique<FilterNode>();
            n->kind = FilterNode::And;
            n->left = std::move(left);
            n->right = Factor();
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<FilterNode> Factor() {
        if (tok_.kind == Token::Not) {
            Advance();
            auto n = std::make_unique<FilterNode>();
            n->kind = FilterNode::Not;
            // Recursing into Factor rather than Expression makes "not" bind tightest: "not a=1 and
            // b=2" negates only a=1. It also allows a repeated "not".
            n->left = Factor();
            return n;
        }
        if (tok_.kind == Token::LParen) {
            Advance();
            auto n = Expression();
            if (tok_.kind != Token::RParen) throw Exception(Utf8ToCp932("フィルタ式: ')' が必要です"));
            Advance();
            return n;
        }
        // field op value, or value op field
        Token a = tok_;
        Advance();
        if (tok_.kind != Token::Eq && tok_.kind != Token::Ne)
            throw Exception(Utf8ToCp932("フィルタ式: '") + a.text + Utf8ToCp932("' の後に '=' か '<>' が必要です"));
        bool ne = tok_.kind == Token::Ne;
        Advance();
        // Both operands are copied because Advance overwrites tok_, and which of them is the field
        // is known only once both are read.
        Token b = tok_;
        Advance();
        auto n = std::make_unique<FilterNode>();
        n->notEqual = ne;
        // Exactly one side must be a name. The end of the text or a ')' also counts as "not a
        // name" here and is then refused by SetValue.
        if (a.kind == Token::Ident && b.kind != Token::Ident) {
            n->field = a.text;
            SetValue(*n, b);
        } else if (b.kind == Token::Ident && a.kind != Token::Ident) {
            n->field = b.text;
            SetValue(*n, a);
        } else {
            throw Exception(Utf8ToCp932("フィルタ式: 比較にはフィールド 1 つと値 1 つが必要です"));
        }
        return n;
    }

    static void SetValue(FilterNode& n, const Token& t) {
        if (t.kind != Token::Quoted && t.kind != Token::Number)
            throw Exception(Utf8ToCp932("フィルタ式: 値が必要です"));
        n.value = t.text;
        // A star is a wildcard only at the end of a quoted value: 'ab*' becomes the value ab with
        // prefix set. Testing the last byte is enough, since '*' (0x2A) lies below the range of
        // CP932 trail bytes and cannot be half of a character.
        if (t.kind == Token::Quoted && !n.value.empty() && n.value.back() == '*') {
            n.prefix = true;
            n.value.pop_back();
        }
    }

    Lexer lex_;
    Token tok_;
};

}  // namespace

std::unique_ptr<FilterNode> ParseFilter(const std::string& text) {
    bool blank = true;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
    // A blank filter yields no tree. EvalFilter dereferences its node at once, so callers must
    // test for null first.
    if (blank) return nullptr;
    Parser p(text);
    auto n = p.Expression();
    p.ExpectEnd();
    return n;
}

// Appends the comparisons from left to right without clearing the vector. The pointers stay owned
// by the tree and are valid only while it lives. The null test also covers the right side of a Not
// node, which the parser leaves unset.
void FilterFields(FilterNode* node, std::vector<FilterNode*>& compares) {
    if (!node) return;
    if (node->kind == FilterNode::Compare) {
        compares.push_back(node);
        return;
    }
    FilterFields(node->left.get(), compares);
    FilterFields(node->right.get(), compares);
}

// "And" and "or" short-circuit, so valueOf may not be called for the right side. With ci set, the
// comparison goes through SameTextAscii instead of an exact byte match.
bool EvalFilter(const FilterNode* n, const std::function<std::string(int)>& valueOf, bool ci) {
    switch (n->kind) {
    case FilterNode::And: return EvalFilter(n->left.get(), valueOf, ci) && EvalFilter(n->right.get(), valueOf, ci);
    case FilterNode::Or: return EvalFilter(n->left.get(), valueOf, ci) || EvalFilter(n->right.get(), valueOf, ci);
    case FilterNode::Not: return !EvalFilter(n->left.get(), valueOf, ci);
    case FilterNode::Compare: break;
    }
    std::string v = valueOf(n->column);
    bool eq;
    if (n->prefix) {
        std::string_view head = std::string_view(v).substr(0, n->value.size());
        eq = v.size() >= n->value.size() && (ci ? SameTextAscii(head, n->value) : head == n->value);
    } else {
        eq = ci ? SameTextAscii(v, n->value) : v == n->value;
    }
    // The inversion comes after the prefix test, so a field compared with <>'ab*' is false for
    // "abc" and true for "xbc".
    return n->notEqual ? !eq : eq;
}

}  // namespace tk
