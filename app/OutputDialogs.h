#pragma once

// The warning box of the main window's output commands (protocol export,
// image blur). Their folder and file choosers are FileChooser's.
//
// GUI thread only.

#include <QString>

namespace OutputDialogs {

// A modal warning box without parent, one OK button, plain text.
void warn(const QString &title, const QString &text);

} // namespace OutputDialogs
