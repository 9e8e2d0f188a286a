/*
 * Keeps two values, a set of kind bits and a limit, in step with check boxes and radio buttons.
 * Clicks recompute the values from the widgets; SetKinds and SetLimit go the other way and move
 * the widgets to match. Qt's clicked signals do not fire for setChecked, so the setters update the
 * stored values themselves. A host calls both setters before it reads, since construction checks
 * items but leaves both values 0.
 */
#include "store/ConditionForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QRadioButton>

TConditionForm* ConditionForm = nullptr;

TConditionForm::TConditionForm(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName("ConditionForm");
    setWindowTitle(QString::fromUtf8("Condition"));
    resize(243, 158);
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);

    KindGroup = new QGroupBox(QString::fromUtf8("Type"), this);
    KindGroup->setObjectName("KindGroup");
    KindGroup->setGeometry(8, 8, 113, 141);

    // Each row binds a member to its caption, place and bit; the rows also fill boxes_, which has
    // room for exactly these six.
    struct Def {
        QCheckBox** field;
        const char* name;
        const char* caption;
        int top;
        TDeclarationKind kind;
    } defs[] = {
        {&ConstCheck, "ConstCheck", "Const", 20, dkConst},
        {&ClassCheck, "ClassCheck", "Class", 39, dkClass},
        {&FuncProcCheck, "FuncProcCheck", "Proc/Func", 58, dkProcFunc},
        {&PropertyCheck, "PropertyCheck", "Property", 78, dkProperty},
        {&TypeCheck, "TypeCheck", "Type", 97, dkType},
        {&VarCheck, "VarCheck", "Var", 116, dkVar},
    };
    int n = 0;
    for (const Def& d : defs) {
        auto* box = new QCheckBox(QString::fromUtf8(d.caption), KindGroup);
        box->setObjectName(d.name);
        box->setGeometry(16, d.top, 85, 17);
        box->setChecked(true);
        connect(box, &QCheckBox::clicked, this, [this] { KindCheckClick(); });
        *d.field = box;
        boxes_[n++] = {box, d.kind};
    }

    AccessLimit = new QGroupBox(QString::fromUtf8("Access Limit"), this);
    AccessLimit->setObjectName("AccessLimit");
    AccessLimit->setGeometry(132, 8, 101, 141);
    AccessLimitItems = new QButtonGroup(this);
    AccessLimitItems->setObjectName("AccessLimitItems");
    const char* items[] = {"Interface", "Published", "Public", "Protected", "Private"};
    // The items share the box's height below its caption evenly, one row each.
    const int top = 18, rowHeight = (141 - top - 4) / 5;
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(items[i]), AccessLimit);
        // Rows are (141 - 18 - 4) / 5 = 23 high, and centring 17 in 23 adds 3, so the items sit at
        // 21, 44, 67, 90 and 113.
        radio->setGeometry(8, top + i * rowHeight + (rowHeight - 17) / 2, 101 - 12, 17);
        // The id is the limit value that AccessLimitClick stores.
        AccessLimitItems->addButton(radio, i);
    }
    AccessLimitItems->button(3)->setChecked(true);
    connect(AccessLimitItems, &QButtonGroup::idClicked, this, [this] { AccessLimitClick(); });
}

// When no box changes, Kinds keeps `kinds` as given, with any bits that have no box; once a box
// changes, KindCheckClick rebuilds it from the boxes and those bits drop out.
void TConditionForm::SetKinds(TDeclarationKinds kinds) {
    kinds_ = kinds;
    bool changed = false;
    for (const Box& b : boxes_) {
        const bool on = (kinds & b.kind) != 0;
        if (b.check->isChecked() != on) {
            b.check->setChecked(on);
            changed = true;
        }
    }
    // A box that changed state reports its click, as a user's click would.
    if (changed) KindCheckClick();
}

// The value is kept even without an item: SetLimit(7) clears the selection, yet Limit returns 7
// until an item is clicked.
void TConditionForm::SetLimit(std::uint8_t limit) {
    limit_ = limit;
    if (QAbstractButton* b = AccessLimitItems->button(limit)) {
        b->setChecked(true);
    } else {
        // No item for this value: clear the selection (exclusive groups refuse that directly).
        AccessLimitItems->setExclusive(false);
        if (QAbstractButton* c = AccessLimitItems->checkedButton()) c->setChecked(false);
        AccessLimitItems->setExclusive(true);
    }
}

void TConditionForm::KindCheckClick() {
    TDeclarationKinds k = 0;
    for (const Box& b : boxes_)
        if (b.check->isChecked()) k |= b.kind;
    kinds_ = k;
}

void TConditionForm::AccessLimitClick() {
    const int id = AccessLimitItems->checkedId();
    // checkedId is -1 with nothing selected, and limit_ then stays as it was.
    if (id >= 0) limit_ = static_cast<std::uint8_t>(id);
}
