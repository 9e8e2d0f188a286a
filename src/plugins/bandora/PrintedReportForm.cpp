/*
 * Turns one table of declarations into a paginated document for a preview window or a PDF. Seven
 * filtered views of that table form a chain of masters and details: units lead to classes and
 * top-level members, and classes lead to four groups of members. The constructor links the views
 * and builds the bands once; the bands read whatever row their view stands on while the layout
 * engine walks them. BindData has to come before Execute or ExportPdf, since both need the table's
 * name and the title is derived from it. Both then go through WithViewsOpen, which keeps the views
 * open just for the duration of the output.
 */
#include "plugins/bandora/PrintedReportForm.h"

#include <QDateTime>
#include <QInputDialog>

#include "report/RepDLL.h"
#include "toolkit/text/Cp932.h"

// Points at the form of the running report call; WithForm sets it and puts it back to null when
// the call ends, also after an exception. It owns nothing.
TQRReport* QRReport = nullptr;

namespace {

const char* const kSection = "BandoraRep";
const char* const kTitleKey = "Title";

// Function-local static, so the runner is constructed at first use and shared by all forms of the
// process.
TQRReport::TInputRunner& InputRunner() {
    static TQRReport::TInputRunner runner;
    return runner;
}

// Every text of the report is in one face; sizes in points.
QFont ReportFont(int points, bool bold = false) {
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Literals in this source are UTF-8, while the bands and the table's texts are handled as CP932,
// so Japanese labels pass through here.
std::string Cp(const char* utf8) { return tk::Utf8ToCp932(utf8); }

// "%s" in a CP932 sentence replaced by `name`.
std::string WithName(std::string sentence, const std::string& name) {
    // Replaces the first "%s" only and does not scan the inserted name; a sentence without it
    // comes back unchanged. The byte search is sound in CP932 because '%' is never the second byte
    // of a double-byte character.
    size_t at = sentence.find("%s");
    if (at != std::string::npos) sentence.replace(at, 2, name);
    return sentence;
}

}  // namespace

TQRReport::TQRReport(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("QRReport"));
    Layout.title.clear();

    // Units in order of first import; everything else by UNIT, CLASS, ACCESS, TYPE, NAME.
    struct ViewSetup {
        tk::Table* view;
        const char* filter;
    };
    // Classes and UnitMembers divide a unit's rows between them, the unit's own row belonging to
    // neither. Properties and Events divide the rows of type Property by the 'On*' pattern:
    // OnClick is listed as an event, Caption as a property. Others takes what the three filters
    // before it leave, so a new member type shows up there until it gets a group.
    const ViewSetup views[] = {
        {&Units, "TYPE='Unit'"},
        {&Classes, "TYPE='Class' OR TYPE='Interface' OR TYPE='DispInterface'"},
        {&UnitMembers, "NOT (TYPE='Class' OR TYPE='Unit' OR TYPE='Interface' OR TYPE='DispInterface')"},
        {&Properties, "TYPE='Property' and NAME<>'On*'"},
        {&Methods, "TYPE='Procedure' or TYPE='Function' or TYPE='Constructor' or TYPE='Destructor'"},
        {&Events, "TYPE='Property' and NAME='On*'"},
        {&Others,
         "TYPE<>'Property' and TYPE<>'Procedure' and TYPE<>'Function' and TYPE<>'Constructor' and "
         "TYPE<>'Destructor'"},
    };
    for (const ViewSetup& v : views) {
        v.view->SetReadOnly(true);
        v.view->SetIndexName(v.view == &Units ? "" : "ORDER_INDEX");
        v.view->SetFilter(v.filter);
        v.view->SetFilterOptions(0);  // exact comparisons
        v.view->SetFiltered(true);
        // Condition is looked up when a row is tested, not here, so SetCondition may follow
        // construction.
        v.view->SetOnFilterRecord([this](tk::Table& t) { return ViewFilterRecord(t); });
    }
    UnitsSource.SetDataSet(&Units);
    ClassesSource.SetDataSet(&Classes);
    // The master's NAME and CLASS are matched against UNIT and CLASS, the leading fields of
    // ORDER_INDEX. For a unit row this selects the rows of that unit whose CLASS equals the unit
    // row's own, which keeps class members out.
    for (tk::Table* v : {&Classes, &UnitMembers}) {
        v->SetMasterSource(&UnitsSource);
        v->SetMasterFields("NAME;CLASS");
    }
    // Second level of the chain: a class row's UNIT and NAME select the rows whose UNIT and CLASS
    // are that class. Moving Units therefore moves Classes, which in turn moves these four.
    for (tk::Table* v : {&Properties, &Methods, &Events, &Others}) {
        v->SetMasterSource(&ClassesSource);
        v->SetMasterFields("UNIT;NAME");
    }
    BuildLayout();
}

// Takes the links apart from the details upwards, so that no view is left following a source whose
// table is gone. The loop stops at 1 because Units, at index 0, has no master.
TQRReport::~TQRReport() {
    CloseViews();
    for (int i = 6; i >= 1; --i) Views(i)->SetMasterSource(nullptr);
    ClassesSource.SetDataSet(nullptr);
    UnitsSource.SetDataSet(nullptr);
}

// Builds the key that joins a link to its target. The fifth method of the third class of the
// second unit gives "4:2:3:5", the second unit itself "0:2". A list row and its detail band get
// equal keys only while the masters stand on the same rows. The view must be one of the seven, as
// nothing else ends the search.
std::string TQRReport::AnchorOf(tk::Table& view) {
    // The view, and the row's place among its master's rows, the master's among its own: short
    // enough to need no memory of its own.
    int index = 0;
    while (Views(index) != &view) ++index;
    std::string key = std::to_string(index) + ':';
    if (index > 0) key += std::to_string(Units.RecNo()) + ':';
    // Indexes above 2 are the views below Classes; for Classes itself the class number is already
    // the last part of the key.
    if (index > 2) key += std::to_string(Classes.RecNo()) + ':';
    return key + std::to_string(view.RecNo());
}

// The order carries meaning: Units first, then its two details, then the four details of Classes.
// AnchorOf, OpenViews, CloseViews and the destructor rely on it. The index must lie between 0 and
// 6.
tk::Table* TQRReport::Views(int i) {
    tk::Table* views[] = {&Units, &Classes, &UnitMembers, &Properties, &Methods, &Events, &Others};
    return views[i];
}

void TQRReport::BuildLayout() {
    using tk::Band;
    using tk::BandItem;
    using tk::BandKind;
    // References returned by AddBand are stored as children, headers, footers and details while
    // further bands are added, so a band must keep its address once created.
    tk::BandReport& r = Layout;
    r.pdfSubject = "Pascal unit documentation";
    r.pdfLanguage = "ja";
    // In the PDF, each unit, class and member is an outline entry at its page, and the lists
    // naming them link there: a list row and its detail band read the same row of one view.
    auto anchored = [this](Band& band, tk::Table& view, int outlineLevel) {
        // The handlers run while printing and read the view's current row then. They hold
        // references to the form's members, so the layout must not print after the form is gone.
        band.Anchor = [this, &view](Band&) { return AnchorOf(view); };
        band.outlineLevel = outlineLevel;
        band.OutlineTitle = [&view](Band&) { return view.FieldByName("NAME").AsString(); };
    };
    auto linked = [this](BandItem& item, tk::Table& view) {
        item.LinkTo = [this, &view](BandItem&) { return AnchorOf(view); };
    };
    const QFont f9 = ReportFont(9), b9 = ReportFont(9, true), f12 = ReportFont(12), b12 = ReportFont(12, true);

    Band& pageHeader = r.AddBand("PageHeader", BandKind::PageHeader, 5.0);
    pageHeader.ruleWidth = 1;
    pageHeader.AddSystem("PageHeaderDateTime", BandItem::Source::DateTime, 0, 0.5, f9).OnPrint =
        [this](BandItem& i, std::string& t) { PageHeaderDateTimePrint(i, t); };
    BandItem& title = pageHeader.AddSystem("PageHeaderTitle", BandItem::Source::ReportTitle, 69.3, 0.5, f9);
    // The title box runs from 69.3 to 110.3, with the text centred in it.
    title.width = 110.3 - 69.3;
    title.alignment = Qt::AlignHCenter;
    BandItem& number = pageHeader.AddSystem("PageHeaderPageNo", BandItem::Source::PageNumber, 0, 0.5, f9);
    // The box spans from the left edge to 189.7 and the text is right-aligned, which puts the
    // number at the right end whatever its digit count.
    number.width = 189.7;
    number.alignment = Qt::AlignRight;

    r.AddBand("ReportTitle", BandKind::Title, 8.5)
        .AddSystem("ReportTitleText", BandItem::Source::ReportTitle, 1.1, 1.0, ReportFont(14, true));

    // Title page: the list of units.
    Band& unitLists = r.AddBand("UnitLists", BandKind::List, 5.3);
    unitLists.AddText("UnitListsLabel", 6.4, 0.8, Cp("ユニット一覧"), f9);
    unitLists.BeforePrint = [this](Band& b) { return UnitListsBeforePrint(b); };
    unitLists.keepWithNext = true;  // headings go to the next page with what they head
    Band& unitList = r.AddBand("UnitList", BandKind::List, 4.2);
    unitList.dataSet = &Units;
    linked(unitList.AddField("UnitListName", 20.1, 0.3, &Units, "NAME", f9), Units);
    unitLists.details.push_back(&unitList);

    // One page per unit, then one per class.
    Band& unitDetails = r.AddBand("UnitDetails", BandKind::List, 3.2);
    // This band has no text of its own. It is there to rewind Units, which the list of units has
    // just walked to its end, before the detail pages walk it again.
    unitDetails.BeforePrint = [this](Band& b) { return UnitListsBeforePrint(b); };
    Band& unitDetail = r.AddBand("UnitDetail", BandKind::List, 6.4);
    unitDetail.dataSet = &Units;
    unitDetail.ruleWidth = 2;
    unitDetail.AddField("UnitDetailName", 1.1, 0.5, &Units, "NAME", b12);
    unitDetail.BeforePrint = [this](Band& b) { return UnitDetailBeforePrint(b); };
    anchored(unitDetail, Units, 1);
    unitDetails.details.push_back(&unitDetail);
    // Only these two are top-level list bands, in printing order; the other lists hang below them
    // through details.
    r.bands = {&unitLists, &unitDetails};

    // "宣言" and "説明" with DECLARATION on one line and COMMENT stretching below.
    auto declarationAndComment = [&](const std::string& name, double height, double valueX, tk::Table* view) {
        // Item names are derived from the band's: "UnitDetailChild" gives
        // "UnitDetailChildDeclLabel" and so on. The band is returned so that the caller can attach
        // it as a child.
        Band& band = r.AddBand(name, BandKind::Child, height);
        band.AddText(name + "DeclLabel", 6.9, 1.0, Cp("宣言"), b9);
        band.AddField(name + "Declaration", valueX, 1.0, view, "DECLARATION", f9);
        band.AddText(name + "CommentLabel", 6.9, 6.4, Cp("説明"), b9);
        band.AddRichField(name + "Comment", valueX, 6.4, view, "COMMENT", f9);
        return &band;
    };
    unitDetail.child = declarationAndComment("UnitDetailChild", 13.8, 15.3, &Units);

    // A list with a header (and the header's sentence), a footer that moves the view back
    // to its first row, and its detail band with declaration and comment.
    struct Group {
        const char* list;
        const char* detail;
        tk::Table* view;
        const char* heading;
        // Placeholder with "%s"; sentencePrint replaces the whole text when the band prints.
        const char* sentence;
        std::function<void(BandItem&, std::string&)> sentencePrint;
        std::function<void(Band&, bool)> footerAfter;
        // With a type column the name moves from 15.3 to 39.7 to make room for it.
        bool withType;
        // Consulted only together with withType; a list without the type column shows the access
        // in any case.
        bool withAccess;
    };
    // Adds a group to the master as two lists over the same view: first the overview rows, then
    // one detail band per row. The detail band is returned without its name item and child, which
    // the callers add because they differ.
    auto addGroup = [&](Band& master, const Group& g, double headerY, double sentenceX, double childHeight,
                        double footerHeight, const std::string& listName) {
        Band& header = r.AddBand(std::string(g.list) + "Header", BandKind::Header, 7.4);
        header.ruleWidth = 2;
        header.AddText(std::string(g.list) + "HeaderLabel", 1.6, headerY, Cp(g.heading), b12);
        Band& headerChild = r.AddBand(std::string(g.list) + "HeaderChild", BandKind::Child, childHeight);
        BandItem& sentence = headerChild.AddText(listName + "Sentence", sentenceX, 1.0, Cp(g.sentence), f9);
        sentence.OnPrint = g.sentencePrint;
        header.child = &headerChild;
        header.keepWithNext = headerChild.keepWithNext = true;
        Band& list = r.AddBand(g.list, BandKind::List, 3.2);
        list.dataSet = g.view;
        list.header = &header;
        if (g.withType) {
            list.AddField(std::string(g.list) + "Type", 15.3, 0, g.view, "TYPE", f9);
            linked(list.AddField(std::string(g.list) + "Name", 39.7, 0, g.view, "NAME", f9), *g.view);
            if (g.withAccess) list.AddField(std::string(g.list) + "Access", 94.7, 0, g.view, "ACCESS", f9);
        } else {
            linked(list.AddField(std::string(g.list) + "Name", 15.3, 0, g.view, "NAME", f9), *g.view);
            list.AddField(std::string(g.list) + "Access", 70.4, 0, g.view, "ACCESS", f9);
        }
        Band& footer = r.AddBand(std::string(g.list) + "Footer", BandKind::Footer, footerHeight);
        // List and detail walk one view in turn, so the list has to leave it on the first row for
        // the detail.
        footer.AfterPrint = g.footerAfter;
        list.footer = &footer;
        Band& detail = r.AddBand(g.detail, BandKind::List, 7.4);
        detail.dataSet = g.view;
        detail.ruleWidth = 1;
        detail.keepWithNext = true;  // a member's name stays with its declaration and comment
        // Top-level members sit at outline level 2 beside the classes, below the unit's level 1;
        // members of a class sit at 3.
        anchored(detail, *g.view, g.view == &UnitMembers ? 2 : 3);
        master.details.push_back(&list);
        master.details.push_back(&detail);
        return &detail;
    };

    // Classes of the unit.
    Band& classListHeader = r.AddBand("ClassListHeader", BandKind::Header, 6.4);
    classListHeader.AddText("ClassListHeaderLabel", 6.9, 1.0, Cp("クラスリスト"), b9);
    classListHeader.keepWithNext = true;
    Band& classList = r.AddBand("ClassList", BandKind::List, 3.7);
    classList.dataSet = &Classes;
    classList.header = &classListHeader;
    linked(classList.AddField("ClassListName", 15.3, 0.2, &Classes, "NAME", f9), Classes);
    Band& classListFooter = r.AddBand("ClassListFooter", BandKind::Footer, 1.1);
    classListFooter.AfterPrint = [this](Band& b, bool p) { ClassListFooterAfterPrint(b, p); };
    classList.footer = &classListFooter;
    // The order of these push_back calls is the order within a unit: the class list, then the
    // other members with their details, then the class pages.
    unitDetail.details.push_back(&classList);

    // The unit's other top-level declarations.
    Group unitMembers{"UnitMemberList",
                      "UnitMemberDetail",
                      &UnitMembers,
                      "クラス以外のユニットメンバ",
                      "%s ユニットのクラス以外のメンバを以下に示します。",
                      [this](BandItem& i, std::string& t) { UnitMemberListSentencePrint(i, t); },
                      [this](Band& b, bool p) { UnitMemberListFooterAfterPrint(b, p); },
                      true,
                      false};
    Band* unitMemberDetail = addGroup(unitDetail, unitMembers, 1.6, 6.9, 5.8, 1.1, "UnitMemberListHeader");
    // The item has no field behind it; its text comes entirely from the handler, which joins name
    // and type.
    unitMemberDetail->AddSystem("UnitMemberDetailName", BandItem::Source::Text, 1.6, 1.2, f12).OnPrint =
        [this](BandItem& i, std::string& t) { UnitMemberDetailNamePrint(i, t); };
    // The item just added is the last one; the handler reads its row through this dataSet.
    unitMemberDetail->Items().back()->dataSet = &UnitMembers;
    unitMemberDetail->child = declarationAndComment("UnitMemberDetailChild", 12.7, 16.4, &UnitMembers);

    // One page per class: name, unit, declaration and comment, then the member groups.
    Band& classDetail = r.AddBand("ClassDetail", BandKind::List, 6.4);
    classDetail.dataSet = &Classes;
    classDetail.AddField("ClassDetailName", 1.1, 0.5, &Classes, "NAME", b12);
    classDetail.BeforePrint = [this](Band& b) { return UnitDetailBeforePrint(b); };
    anchored(classDetail, Classes, 2);
    Band& classDetailChild = r.AddBand("ClassDetailChild", BandKind::Child, 4.2);
    classDetailChild.ruleWidth = 2;
    classDetailChild.AddText("ClassDetailUnitLabel", 3.7, 0.3, Cp("ユニット"), f9);
    // Read from Units although the band walks Classes: the master still stands on the unit the
    // class belongs to.
    classDetailChild.AddField("ClassDetailUnit", 15.3, 0.3, &Units, "NAME", f9);
    classDetail.child = &classDetailChild;
    classDetailChild.child = declarationAndComment("ClassDetailChild2", 13.8, 16.4, &Classes);
    unitDetail.details.push_back(&classDetail);

    // The groups print in this order on a class's pages. The array is local, but the bands take
    // copies of the handlers, which hold only the form's pointer.
    const Group groups[] = {
        {"PropertyList", "PropertyDetail", &Properties, "プロパティ", "%s クラスのプロパティを以下に示します。",
         [this](BandItem& i, std::string& t) { PropertyListSentencePrint(i, t); },
         [this](Band& b, bool p) { PropertyListFooterAfterPrint(b, p); }, false, true},
        {"MethodList", "MethodDetail", &Methods, "メソッド", "%s クラスのメソッドを以下に示します。",
         [this](BandItem& i, std::string& t) { MethodListSentencePrint(i, t); },
         [this](Band& b, bool p) { MethodListFooterAfterPrint(b, p); }, true, true},
        {"EventList", "EventDetail", &Events, "イベント", "%s クラスのイベントを以下に示します。",
         [this](BandItem& i, std::string& t) { EventListSentencePrint(i, t); },
         [this](Band& b, bool p) { EventListFooterAfterPrint(b, p); }, false, true},
        {"OthersList", "OthersDetail", &Others, "その他のメンバ", "%s クラスのその他のメンバを以下に示します。",
         [this](BandItem& i, std::string& t) { OthersListSentencePrint(i, t); },
         [this](Band& b, bool p) { OthersListFooterAfterPrint(b, p); }, true, true},
    };
    for (const Group& g : groups) {
        Band* detail = addGroup(classDetail, g, 1.6, 7.9, 6.9, 2.1, g.list);
        detail->AddField(std::string(g.detail) + "Name", 1.6, 1.2, g.view, "NAME", f12);
        detail->child = declarationAndComment(std::string(g.detail) + "Child", 13.2, 15.3, g.view);
    }
}

// Splits the database name into a folder, which keeps its trailing separator, and a table file.
// "lib/Units" becomes "lib/" and "Units.DB", while "lib/Units.db" keeps its name because a dot
// anywhere in the file part counts as an extension. The data object is only referred to and must
// outlive the form's use of it.
void TQRReport::BindData(TReportData* data) {
    Data = data;
    const std::string path = data->GetDatabaseName();
    size_t sep = tk::LastPathSeparator(path);
    std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
    // A table named without extension is the ".DB" file, as the table engine takes it; a
    // server address is taken as it is.
    if (!tk::IsServerAddress(path) && file.find('.') == std::string::npos) file += ".DB";
    // A view is closed before its table is changed, so the form can be bound again.
    for (int i = 0; i < 7; ++i) {
        Views(i)->Close();
        Views(i)->SetDatabaseName(folder);
        Views(i)->SetTableName(file);
    }
}

void TQRReport::OpenViews() {
    // Masters open before their details, so a detail finds a master row to follow; CloseViews goes
    // the other way round.
    for (int i = 0; i < 7; ++i) Views(i)->Open();
}

void TQRReport::CloseViews() {
    for (int i = 6; i >= 0; --i) Views(i)->Close();
}

// Replaces the title dialog for all forms; an empty runner brings the dialog back.
void TQRReport::SetInputRunner(TInputRunner runner) { InputRunner() = std::move(runner); }

// The file name without folder and last extension: "lib/My.Units.DB" gives "My.Units". For a
// server address it is the table's name. Needs BindData first.
std::string TQRReport::DefaultTitle() const {
    std::string path = Data->GetDatabaseName();
    if (tk::IsServerAddress(path)) return tk::ServerTableName(path);
    size_t sep = tk::LastPathSeparator(path);
    std::string title = sep == std::string::npos ? path : path.substr(sep + 1);
    size_t dot = title.find_last_of('.');
    if (dot != std::string::npos) title.erase(dot);
    return title;
}

void TQRReport::Execute() {
    TReportIniFile* ini = Data->GetIniFile();
    // A title stored by an earlier run takes precedence over the one derived from the table's
    // name.
    std::string title = ini->ReadString(kSection, kTitleKey, DefaultTitle());
    QString value = tk::ToQString(title);
    const QString caption = QString::fromUtf8("レポートタイトル");
    bool ok;
    if (InputRunner()) {
        ok = InputRunner()(caption, caption, value);
    } else {
        value = QInputDialog::getText(nullptr, caption, caption, QLineEdit::Normal, value, &ok);
    }
    // Cancelling leaves before anything is written, so the stored title stays and no view is
    // opened.
    if (!ok) return;
    title = tk::FromQString(value);
    ini->WriteString(kSection, kTitleKey, title);
    // The views close as soon as Preview returns, so it must not need their rows afterwards.
    WithViewsOpen(title, [this] { Layout.Preview(); });
}

void TQRReport::ExportPdf(const std::string& title, const QString& fileName, TReportBatch& batch) {
    // The engine writes beside the target and puts the file in its place only when complete,
    // and opens it before the layout, so a target that cannot be written fails at once.
    WithViewsOpen(title, [&] {
        // Pages as they are laid out (their count is known at the end), then as they are
        // written; each page goes into the file while the later ones are laid out.
        Layout.PrepareAndExportPdf(
            fileName,
            [&](int done, int total) {
                // Layout and writing overlap, so the receiver has to tell the two counts apart by
                // the phase name. An exception thrown here still closes the views through
                // WithViewsOpen.
                batch.Progress("layout", done, total);
                return true;
            },
            [&](int done, int total) {
                batch.Progress("pdf", done, total);
                return true;
            });
    });
}

void TQRReport::WithViewsOpen(const std::string& title, const std::function<void()>& output) {
    // Set before the output starts, since the title band and the page header both print it.
    Layout.title = title;
    // Declared before OpenViews, so that views already open are closed again when a later one
    // fails to open or the output throws.
    struct Closer {
        TQRReport* form;
        ~Closer() { form->CloseViews(); }
    } closer{this};
    OpenViews();
    output();
}

// Called for all seven views; without a condition all rows pass. Rejecting a unit row also drops
// its classes and members, and rejecting a class row its members, because they are reached only
// through their master.
bool TQRReport::ViewFilterRecord(tk::Table& view) {
    // A failing condition is reported by the cursor, and the row then passes.
    return Condition ? Condition->AcceptRow(&view) : true;
}

// Replaces the engine's text with a fixed format. The clock is read at each call, so pages laid
// out in different minutes can show different times.
void TQRReport::PageHeaderDateTimePrint(tk::BandItem&, std::string& text) {
    text = tk::FromQString(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm")));
}

// Serves both the list of units and the unit pages: each needs Units back on its first row, and
// the result is false when no unit passed the filters.
bool TQRReport::UnitListsBeforePrint(tk::Band&) {
    Units.First();
    return !Units.IsEmpty();
}

// Serves units and classes alike, which is what starts each of them on a page of its own.
bool TQRReport::UnitDetailBeforePrint(tk::Band&) {
    Layout.NewPage();
    return true;
}

// This footer and the five below put their view back on its first row after the list has run to
// its end; the detail bands that follow walk the same view again.
void TQRReport::ClassListFooterAfterPrint(tk::Band&, bool) { Classes.First(); }
void TQRReport::UnitMemberListFooterAfterPrint(tk::Band&, bool) { UnitMembers.First(); }
void TQRReport::PropertyListFooterAfterPrint(tk::Band&, bool) { Properties.First(); }
void TQRReport::MethodListFooterAfterPrint(tk::Band&, bool) { Methods.First(); }
void TQRReport::EventListFooterAfterPrint(tk::Band&, bool) { Events.First(); }
void TQRReport::OthersListFooterAfterPrint(tk::Band&, bool) { Others.First(); }

// The incoming text is ignored and the sentence built anew, so a change of wording belongs here as
// well as in the group's entry in BuildLayout. The same holds for the four handlers below, which
// take the name from the current class instead of the unit.
void TQRReport::UnitMemberListSentencePrint(tk::BandItem&, std::string& text) {
    text = WithName(Cp("%s ユニットのクラス以外のメンバを以下に示します。"), Units.FieldByName("NAME").AsString());
}
void TQRReport::PropertyListSentencePrint(tk::BandItem&, std::string& text) {
    text = WithName(Cp("%s クラスのプロパティを以下に示します。"), Classes.FieldByName("NAME").AsString());
}
void TQRReport::MethodListSentencePrint(tk::BandItem&, std::string& text) {
    text = WithName(Cp("%s クラスのメソッドを以下に示します。"), Classes.FieldByName("NAME").AsString());
}
void TQRReport::EventListSentencePrint(tk::BandItem&, std::string& text) {
    text = WithName(Cp("%s クラスのイベントを以下に示します。"), Classes.FieldByName("NAME").AsString());
}
void TQRReport::OthersListSentencePrint(tk::BandItem&, std::string& text) {
    text = WithName(Cp("%s クラスのその他のメンバを以下に示します。"), Classes.FieldByName("NAME").AsString());
}

// Gives, for example, "MaxCount (Const)" for a row with that NAME and TYPE. An item without a
// dataSet falls back to UnitMembers, the view BuildLayout assigns to it.
void TQRReport::UnitMemberDetailNamePrint(tk::BandItem& item, std::string& text) {
    tk::Table& view = item.dataSet ? *item.dataSet : UnitMembers;
    text = view.FieldByName("NAME").AsString() + " (" + view.FieldByName("TYPE").AsString() + ")";
}
