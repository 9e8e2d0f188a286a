// Class topics and the member groups of a class: properties, methods and events, each with a
// link in the class topic, a list topic in three columns and one topic per member.
#include <vector>

#include "helpproject/HelpProject.h"
#include "helpproject/HelpText.h"
#include "toolkit/text/Cp932.h"

using namespace helptext;

namespace {

// Keyword and Prefix are read only when Properties is set, so the method group can leave them
// null.
struct TMemberGroup {
    const char* Filter;   // exact, case-sensitive; 'On*' means "begins with On"
    const char* Link;     // UTF-8
    const char* Label;    // UTF-8
    int ListOffset;       // list number = class ID + offset
    bool Properties;      // property or event: run-time marks and the A/B footnotes
    const char* Keyword;  // second part of the A footnote
    const char* Prefix;   // of the B footnote
};

// An event is a Property row whose name begins with On: OnClick falls in the third group, Caption
// in the first. The table's order is the order of the links and of the lists. For class ID 12 the
// lists are numbered 20012, 30012 and 40012.
const TMemberGroup MemberGroups[] = {
    {"(TYPE   = 'Property'  ) AND(NAME  <> 'On*'       )", "\\tabプロパティ", "プロパティ", 20000, true, "Property",
     "prop_"},
    {"(TYPE= 'Procedure'    ) OR(TYPE= 'Function'     ) OR(TYPE= 'Constructor'  ) OR(TYPE= 'Destructor'   )",
     "\\tabメソッド", "メソッド", 30000, false, nullptr, nullptr},
    {"(TYPE   = 'Property'  ) AND(NAME   = 'On*')", "\\tabイベント", "イベント", 40000, true, "Event", "event_"},
};

// More members than this and the class topic jumps to the list instead of showing a popup.
constexpr int kPopupLimit = 30;

std::string Text(tk::Table& view, const char* field) { return view.FieldByName(field).AsString(); }
long long Id(tk::Table& view) { return view.FieldByName("ID").AsInteger(); }

// The filter stays on the shared member view until the next call replaces it, so whoever finishes
// with a group puts back the empty filter.
void SetGroupFilter(tk::Table& members, const char* expression) {
    members.SetFilterOptions(0);
    members.SetFilter(expression);
}

}  // namespace

// Writes the topic of the current class row, then its member lists with their member topics. A
// Unit row is skipped because WriteUnitTopic covers units.
void TMorvaneHelpFile::WriteClassTopic() {
    tk::Table& c = *classNames_;
    if (Text(c, "TYPE") == "Unit") return;
    // Restarts for each class but runs on through its groups: with two properties numbered 0 and
    // 1, the first method gets 2.
    MemberCounter = 0;
    const std::string name = Text(c, "NAME");
    WriteTopicText(BrowseFootnote(Id(*units_), TopicCounter));
    WriteTopicText("A{\\footnote A " + name + "_Object;" + name + "}\r\n");
    WriteTopicText("B{\\footnote B class_" + name + "}\r\n");
    ++TopicCounter;
    WriteTopicText(TopicHeader(c));
    contentsFile_.Write("3 " + name + J(" オブジェクト") + "\r\n");
    contentsFile_.Write("4 " + name + J(" オブジェクト = ") + ContextString(Id(c)) + ">main\r\n");
    // Collected before the filters below are set, since GroupLinks sets its own and leaves the
    // view unfiltered.
    const std::string links = GroupLinks();
    WriteTopicText(LinkBar(links) + SubHeading(J("ユニット")) + RowLink(*units_) + SubHeading(J("宣言")) +
                   DeclarationBlock(c));
    MapLine(c);

    tk::Table& m = *classMembers_;
    // None of the member groups matches these rows, so the class topic shows their declarations
    // itself.
    SetGroupFilter(m, "TYPE  = 'MethodMapping'");
    if (m.RecordCount() > 0) {
        WriteTopicText(SubHeading(J("メソッドマッピング")));
        for (m.First(); !m.Eof(); m.Next()) WriteTopicText(DeclarationBlock(m));
    }
    WriteTopicText(SubHeading(J("説明")) + CommentParagraphs(c) + "\\page\r\n");

    // WriteMemberList walks the view as it is filtered here. An empty group gets no list, in step
    // with GroupLinks, which gives it no link.
    for (const TMemberGroup& g : MemberGroups) {
        SetGroupFilter(m, g.Filter);
        if (m.RecordCount() > 0) WriteMemberList(Id(c) + g.ListOffset, J(g.Label));
    }
    // WriteProject goes on to walk this view and needs it without a group filter.
    m.SetFilter("");
}

// Counts each group through its filter and links to the list number that WriteClassTopic will use.
// With 30 members the link is a popup, with 31 a jump.
std::string TMorvaneHelpFile::GroupLinks() {
    tk::Table& m = *classMembers_;
    const long long classId = Id(*classNames_);
    std::string links;
    for (const TMemberGroup& g : MemberGroups) {
        SetGroupFilter(m, g.Filter);
        const int n = m.RecordCount();
        if (n < 1) continue;
        links += n > kPopupLimit ? JumpLink(J(g.Link), classId + g.ListOffset)
                                 : PopupLink(J(g.Link), classId + g.ListOffset);
    }
    m.SetFilter("");
    return links;
}

// Precondition: the member view is already filtered to the group that label names. The view is
// walked twice, first for the table of the list topic, then for the member topics.
void TMorvaneHelpFile::WriteMemberList(long long listNumber, const std::string& label) {
    tk::Table& c = *classNames_;
    tk::Table& m = *classMembers_;
    const std::string className = Text(c, "NAME");
    // The group is found again by its converted label. A label that matches none leaves the
    // pointer null and turns the property extras off.
    const TMemberGroup* group = nullptr;
    for (const TMemberGroup& g : MemberGroups)
        if (J(g.Label) == label) group = &g;
    const bool properties = group && group->Properties;

    std::string text = TopicFootnotes(listNumber, className + " " + label, "") + SubHeading(className + " " + label);
    // Methods never get the run-time mark, so their legend leaves it out.
    if (label != J("メソッド")) text += J("\\{bmc Running.bmp\\} 実行時のみ          ");
    text += J("\\{bmc Key.bmp\\} 主な") + label + "\\par\r\n";
    contentsFile_.Write("4 " + label + "\r\n");

    std::vector<std::string> cells;
    for (m.First(); !m.Eof(); m.Next()) {
        // A property or event counts as run-time when its access is anything but Published.
        const bool runTime = properties && Text(m, "ACCESS") != "Published";
        cells.push_back(MemberCell(Text(m, "NAME"), Id(m), runTime, m.FieldByName("IMPORTANT").AsBoolean()));
    }
    std::vector<std::string> rows;
    // The layout gives, row by row, indexes into cells. A negative index stands for an empty cell.
    for (const std::vector<int>& row : MemberTableLayout(static_cast<int>(cells.size()))) {
        std::vector<std::string> rowCells;
        for (int k : row) rowCells.push_back(k < 0 ? std::string() : cells[k]);
        rows.push_back(MemberTableRow(rowCells));
    }
    for (const std::string& row : rows) text += row;
    text += "\\page\r\n";
    WriteTopicText(text);

    // Starts only after the list topic has ended with its page break, since each topic must be
    // complete before the next begins.
    for (m.First(); !m.Eof(); m.Next()) {
        WriteTopicText(BrowseFootnote(listNumber, MemberCounter));
        if (properties) {
            const std::string member = Text(m, "NAME");
            // For member Caption of class TFoo this gives the keywords TFoo_Caption,
            // Caption_Property and Caption, and the B footnote below becomes prop_TFooCaption.
            WriteTopicText("A{\\footnote A " + className + "_" + member + ";" + member + "_" + group->Keyword + ";" +
                           member + "}\r\n");
            WriteTopicText("B{\\footnote B " + std::string(group->Prefix) + className + member + "}\r\n");
        }
        ++MemberCounter;
        WriteMemberTopic();
    }
}

// Completes the topic of the current member row. The caller has already written the browse and
// keyword footnotes, which must stand at the head of the same topic.
void TMorvaneHelpFile::WriteMemberTopic() {
    tk::Table& m = *classMembers_;
    contentsFile_.Write("5 " + Text(m, "NAME") + " " + TranslateType(Text(m, "TYPE")) + " = " + ContextString(Id(m)) +
                        ">main\r\n");
    // The access word goes in front of the declaration in bold lower case, so Published shows as
    // "published".
    WriteTopicText(TopicHeader(m) + SubHeading(J("適用")) + RowLink(*classNames_) + SubHeading(J("宣言")) +
                   "{\\f1\\li430\\fi-270 \\b" + tk::LowerAscii(Text(m, "ACCESS")) + "\\b0} " + DeclarationBlock(m) +
                   SubHeading(J("説明")) + CommentParagraphs(m) + "\\page\r\n");
    MapLine(m);
}
