// The file types the open dialog offers, in its order; the first is selected when the dialog opens.
#pragma once

#include <QStringList>

#include <vector>

namespace pictavo {

struct OpenFilter {
    const char* description; // shown to the user
    const char* patterns;    // separated by ";"
};

// Every entry of the open dialog, in order.
const std::vector<OpenFilter>& OpenFilters();

// The same as Qt's name filters: "description (pattern pattern ...)".
QStringList OpenDialogNameFilters();

} // namespace pictavo
