/*
 * Defines the global dialog pointer, null at first, and the dialog's constructor.
 */
#include "helpproject/HRHelpFm.h"

THRHelpForm* HRHelpForm = nullptr;

THRHelpForm::THRHelpForm(QWidget* parent) : QDialog(parent) {
    setObjectName("HRHelpForm");
}
