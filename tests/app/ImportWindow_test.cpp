#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/AbortForm.h"
#include "store/UnitData.h"
#include "support/TestUtil.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/MessageBoxes.h"

namespace {

using testutil::TempDir;

// What a grid does: rows read from its view, paints of its cells, changes its model announces.
struct GridActivity {
    int rowsRead = 0, paints = 0, modelChanges = 0;
    bool operator==(const GridActivity&) const = default;
};

class GridWatch : public QObject {
public:
    explicit GridWatch(tk::DBGrid* grid) {
        grid->Model()->OnRowRead = [this](int) { ++now.rowsRead; };
        grid->viewport()->installEventFilter(this);
        QAbstractItemModel* m = grid->model();
        connect(m, &QAbstractItemModel::modelReset, this, [this] { ++now.modelChanges; });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { ++now.modelChanges; });
        connect(m, &QAbstractItemModel::dataChanged, this, [this] { ++now.modelChanges; });
        connect(m, &QAbstractItemModel::rowsInserted, this, [this] { ++now.modelChanges; });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { ++now.modelChanges; });
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++now.paints;
        return false;
    }
    GridActivity now;
};

// A unit of one class with `members` properties, and `routines` top-level routines.
std::string UnitText(const std::string& name, int members, int routines) {
    std::string s =
        "unit " + name + ";\r\n\r\ninterface\r\n\r\ntype\r\n  T" + name + " = class(TObject)\r\n  public\r\n";
    for (int i = 0; i < members; ++i) s += "    property Item" + std::to_string(i) + ": Integer;\r\n";
    s += "  end;\r\n\r\n";
    for (int i = 0; i < routines; ++i) s += "procedure Run" + std::to_string(i) + ";\r\n";
    return s + "\r\nimplementation\r\n\r\nend.\r\n";
}

class ImportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([](TMsgKind, const QString&, TMsgButtons) { return int(mrOk); });
        StartProgram({});
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        UnitData->OpenDatabase(dir.file("UnitData.DB"), false);
        RunIdle();
    }
    void TearDown() override {
        GetAbortForm()->SetClock(nullptr);
        EndProgram();
        TMainForm::SetUnitFileDialog(nullptr);
        SetMessageDlgHandler(nullptr);
        SetSettingsFileOverride("");
    }
    std::vector<std::string> writeUnits(const std::string& prefix, int count, int members) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            files.push_back(dir.file(name + ".pas"));
            testutil::WriteFile(files.back(), UnitText(name, members, 5));
        }
        return files;
    }
    void import(const std::vector<std::string>& files) {
        TMainForm::SetUnitFileDialog([files](QWidget*, std::vector<std::string>& chosen) {
            chosen = files;
            return true;
        });
        MainForm->ImportMenuClick();
        RunIdle();
    }

    TempDir dir;
};

// While the window imports, the lists show what they showed: no row is read from the views, no
// model change is announced, and no list is painted more than once (when the window is disabled
// under the progress window), although the event loop runs at every record here.
TEST_F(ImportWindowTest, ListsStaySuspendedWhileTheWindowImports) {
    import(writeUnits("First", 3, 10));
    QCoreApplication::processEvents();  // the lists paint, reading their rows
    const std::vector<tk::DBGrid*> grids = {MainForm->UnitsGrid, MainForm->ClassesGrid, MainForm->MembersGrid};
    std::vector<std::unique_ptr<GridWatch>> watches;
    for (tk::DBGrid* g : grids) watches.push_back(std::make_unique<GridWatch>(g));

    // The activity of every list at the first and at the last stored record.
    std::vector<GridActivity> atFirst, atLast;
    long long now = 0;
    int steps = 0;
    GetAbortForm()->SetClock([&] {
        std::vector<GridActivity>& snap = steps++ == 0 ? atFirst : atLast;
        snap.clear();
        for (auto& w : watches) snap.push_back(w->now);
        return now += TAbortForm::RepaintIntervalMs;  // every step repaints and runs the loop
    });
    // New units, and the first ones again (their rows are edited in place).
    std::vector<std::string> files = writeUnits("Second", 4, 30);
    for (int i = 0; i < 3; ++i) files.push_back(dir.file("First" + std::to_string(i) + ".pas"));
    import(files);
    ASSERT_GT(steps, 150);
    for (size_t i = 0; i < grids.size(); ++i) {
        const std::string name = grids[i]->objectName().toStdString();
        EXPECT_EQ(atLast[i].rowsRead, atFirst[i].rowsRead) << name;
        EXPECT_EQ(atLast[i].modelChanges, atFirst[i].modelChanges) << name;
        EXPECT_LE(atLast[i].paints - atFirst[i].paints, 1) << name;
    }

    // Afterwards the unit list shows all seven units, read once.
    const int before = watches[0]->now.rowsRead;
    QCoreApplication::processEvents();
    EXPECT_EQ(MainForm->UnitsGrid->model()->rowCount(), 7);
    EXPECT_GE(watches[0]->now.rowsRead - before, 7);
}

// The window's import steps the progress window once per stored record, and the event loop runs
// only when the progress window repaints: once at the start, then once per 50 ms.
TEST_F(ImportWindowTest, EventLoopRunsOnlyAtTheProgressWindowsRepaints) {
    long long now = 0;
    int steps = 0;
    GetAbortForm()->SetClock([&] {
        ++steps;
        return now += 1;  // one millisecond per record
    });
    int loopRuns = 0;
    QTimer probe;  // a zero timer fires once each time the event loop runs
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { ++loopRuns; });
    probe.start();
    import(writeUnits("Unit", 5, 40));
    probe.stop();
    EXPECT_EQ(steps, UnitData->Declarations.RecordCount());
    EXPECT_EQ(GetAbortForm()->Repaints(), 1 + (steps - 1) / TAbortForm::RepaintIntervalMs);
    EXPECT_EQ(loopRuns, GetAbortForm()->Repaints());
}

}  // namespace
