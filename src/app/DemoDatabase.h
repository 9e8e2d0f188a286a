#pragma once
#include <string>

#include <QString>

// The demonstration table built from the sample units shipped with the program.

// The samples folder shipped with the program: <exe folder>/../../samples (the build tree)
// or <exe folder>/samples. Empty when neither exists.
QString FindSamplesFolder();
// Creates "UnitData.DB" in `folder` from the unit files of `samplesFolder` (import options:
// the defaults) and returns its path (CP932). Failures are tk::Exception.
std::string CreateDemoDatabase(const QString& samplesFolder, const QString& folder);
