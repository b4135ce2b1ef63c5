// Creator and Producer of every PDF written: the output settings dialog shows the same texts.
#pragma once

#include <string_view>

namespace pictavo {

inline constexpr std::u16string_view kCreatorText = u"Pictavo";
inline constexpr std::u16string_view kProducerText = u"https://velmora.example/pictavo";

} // namespace pictavo
