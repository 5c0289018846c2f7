#pragma once

#include <QString>

namespace KalvorTest {

// Points HOME and the XDG folders at a private temporary folder, so that a test
// never reads or writes the real user's or machine's settings. A child process
// started by the test inherits the same sandbox through the environment.
// Call before the Q*Application is created.
void enterSandbox();

// The sandbox's root folder (empty before enterSandbox()).
QString sandboxRoot();

} // namespace KalvorTest
