#pragma once
#include <QString>

// Qt's own texts (the standard buttons of message boxes, the file, colour, font and print
// dialogs) in Japanese, to match the program's own captions. The texts come from Qt's
// translation files ("qtbase_ja.qm"); where they are not installed, Qt's texts stay English.

// Loads Qt's Japanese texts from `folder` (empty: the folder Qt's installation names) into
// the running application object. True when they are in use, now or from an earlier call;
// false, changing nothing, when the folder holds no readable translation file.
bool LoadQtTranslations(const QString& folder = QString());
