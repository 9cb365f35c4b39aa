#pragma once

namespace zorvik {

// Screen readers on Linux get a drop-down list's current entry as its name
// from Qt; ZORVIK's lists are named after their labels instead ("Action",
// "Download"), with the entry as their value. Installed once per process.
void InstallAccessibleChoiceLists();

} // namespace zorvik
