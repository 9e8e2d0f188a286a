#pragma once
// Filter expressions of the cursors: comparisons of a field with a quoted value (= and <>),
// combined with AND, OR, NOT and parentheses; a value ending in '*' means "begins with".
// Evaluated in memory on a row's values, so no value ever becomes part of an SQL text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tk {

struct FilterNode {
    enum Kind { Compare, And, Or, Not } kind = Compare;
    // Compare
    std::string field;
    std::string value;
    bool notEqual = false;
    bool prefix = false;  // value ended with '*'
    int column = -1;      // resolved by the cursor
    // And/Or/Not
    std::unique_ptr<FilterNode> left, right;
};

// Parses an expression; fails with tk::Exception naming the problem. An empty text gives nullptr.
std::unique_ptr<FilterNode> ParseFilter(const std::string& text);

// Every field name the expression uses, in order of appearance.
void FilterFields(FilterNode* node, std::vector<FilterNode*>& compares);

// Evaluates with `valueOf(column)` giving a field's text.
bool EvalFilter(const FilterNode* node, const std::function<std::string(int)>& valueOf, bool caseInsensitive);

}  // namespace tk
