// ConversionError: a conversion stopped for a reason the user can act on; what() is the message to show,
// naming the file, page or setting at fault. Caught once where the error box is shown.
#pragma once

#include <stdexcept>
#include <string>

namespace pictavo {

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace pictavo
