#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QLibrary>

#include "report/RepDLL.h"

class TMorvanes;

// A report kind: a name for the report dialog's list, a description for its version page,
// and Run. Constructing a kind appends it to the list it is given; destroying it takes it
// out of that list again.
class TMorvane {
public:
    explicit TMorvane(TMorvanes* list);
    virtual ~TMorvane();
    TMorvane(const TMorvane&) = delete;
    TMorvane& operator=(const TMorvane&) = delete;

    virtual void Run(TReportData* data, TReportCondition* condition) = 0;
    // Whether the kind can run without a window (RunBatch).
    virtual bool HasBatch() const { return false; }
    // Runs the kind without any window, the answers its dialogs would ask for taken from
    // `batch`. A kind without a batch run fails with "... はレポートのウィンドウからしか実行できません".
    virtual void RunBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch);

    const std::string& Name() const { return name_; }
    // Lines end in CR LF; a TAB stands between a label and its value.
    const std::string& Description() const { return description_; }

protected:
    std::string name_;
    std::string description_;

private:
    friend class TMorvanes;
    TMorvanes* list_;
};

// The ordered list of report kinds. It owns them: destroying the list destroys each once.
class TMorvanes {
public:
    TMorvanes() = default;
    ~TMorvanes();
    TMorvanes(const TMorvanes&) = delete;
    TMorvanes& operator=(const TMorvanes&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TMorvane* Items(int index) const;  // 0-based; null outside the list

private:
    friend class TMorvane;
    std::vector<TMorvane*> items_;
};

// A plug-in library that passed the version check and exports "Report". Before anything is
// loaded, the file's ELF image is checked whole (tk::CheckLibraryFile), its version block is
// read, and "Report" is looked up in its dynamic symbol table; only a library that passes
// all three is loaded, so a damaged one, one that is not ours and one without the entry run
// none of their code. Fails with "Not a Report DLL", or with the loader's message for an
// image that the loader could not load; a damaged image and a plug-in block without the
// entry are also named on stderr with the reason. The second export "ReportBatch" is
// optional.
class TMorvaneDll : public TMorvane {
public:
    TMorvaneDll(TMorvanes* list, const std::string& fileName);
    ~TMorvaneDll() override;

    void Run(TReportData* data, TReportCondition* condition) override;
    // A library runs without a window when it also exports "ReportBatch".
    bool HasBatch() const override { return batchEntry_ != nullptr; }
    void RunBatch(TReportData* data, TReportCondition* condition, TReportBatch* batch) override;

private:
    std::unique_ptr<QLibrary> library_;
    TReportProc entry_ = nullptr;
    TReportBatchProc batchEntry_ = nullptr;
};

// Loads a library (CP932 path), or fails with
// "Can not Load the Library [<path>] : <reason>".
std::unique_ptr<QLibrary> LoadLibraryOrFail(const std::string& fileName);
// The reason text of a loader failure code; empty for a code not known. A platform that
// gives no code counts as code 0.
std::string LoadFailureReason(int code);

// The file name ending of report libraries on this platform (".so", ".dll", ".dylib").
std::string ReportLibrarySuffix();

// The program's list of report kinds, built once at start-up.
extern TMorvanes* Morvanes;

// Creates the list when there is none, then adds one kind for each report library in
// `folder` (CP932; the executable's folder when empty), in file name order. Files that are
// not report libraries are left out; only those named on stderr by TMorvaneDll are told.
// Returns the list.
TMorvanes* CreateReportKinds(const std::string& folder = {});
// Destroys the list and its kinds (unloading the plug-ins).
void DestroyReportKinds();
