// The page and image settings kept in the output settings' store between runs, one value a field. Read
// liberally: a value that is missing or not what its field takes gives that field's default.
#pragma once

#include "settings/output_settings_key.h"
#include "settings/page_image_settings.h"

namespace pictavo {

// The value names: "PageImage" and the field's name ("PageImageComboBox1").
inline constexpr std::string_view kPageImageValuePrefix = "PageImage";

PageImageSettings ReadPageImageSettings(const OutputSettingsKey& key);
// False when the store cannot be written.
bool WritePageImageSettings(OutputSettingsKey& key, const PageImageSettings& settings);

} // namespace pictavo
