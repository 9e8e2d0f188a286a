#pragma once
#include <QWidget>

#include "store/DeclKinds.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;

// The condition panel: six check boxes for the declaration kinds and a radio group for the
// access limit. It is never shown on its own; the import options and the report dialog host
// it in a form panel, set `Kinds` and `Limit` before showing it and read them after OK.

class TConditionForm : public QWidget {
    Q_OBJECT
public:
    explicit TConditionForm(QWidget* parent = nullptr);

    TDeclarationKinds Kinds() const { return kinds_; }
    std::uint8_t Limit() const { return limit_; }

    // Checks each box whose bit is set in `kinds`; afterwards the six bits of Kinds equal
    // those of `kinds`.
    void SetKinds(TDeclarationKinds kinds);
    // Selects the radio item `limit` (none when it is above the last item).
    void SetLimit(std::uint8_t limit);

    // Kinds := the sum of the bits of the checked boxes.
    void KindCheckClick();
    // Limit := the selected radio item.
    void AccessLimitClick();

    QGroupBox* KindGroup;
    QCheckBox* ConstCheck;
    QCheckBox* ClassCheck;
    QCheckBox* FuncProcCheck;
    QCheckBox* PropertyCheck;
    QCheckBox* TypeCheck;
    QCheckBox* VarCheck;
    QGroupBox* AccessLimit;
    QButtonGroup* AccessLimitItems;  // ids 0..4, the radio items of AccessLimit

private:
    struct Box {
        QCheckBox* check;
        TDeclarationKind kind;
    };
    Box boxes_[6];
    TDeclarationKinds kinds_ = 0;
    std::uint8_t limit_ = 0;
};

// The one condition panel of the program, created at start-up and shared by its hosts.
extern TConditionForm* ConditionForm;
