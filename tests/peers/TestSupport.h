#pragma once

#include <QString>

namespace tarn::test {

// The folder this test runs in (its own temporary folder, see tarn_add_test).
QString testDirectory();

// A fresh, empty sub-folder of the test folder.
QString makeEmptyDirectory(const QString &name);

// Absolute path of a file in the source tree (for committed fixtures).
QString sourcePath(const QString &relative);

} // namespace tarn::test
