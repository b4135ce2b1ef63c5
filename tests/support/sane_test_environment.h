// Before anything starts SANE, for this process and the programs it runs: SANE's virtual `test` scanner
// alone (CTest's configuration folder enables that backend only), so no real device is ever probed.
#pragma once

#include <cstdlib>

namespace pictavo::test {

inline const bool kSaneTestEnvironment = [] {
    setenv("SANE_CONFIG_DIR", PICTAVO_SANE_TEST_CONFIG, 1);
    return true;
}();

} // namespace pictavo::test
