/*
 * Answers what a profile's parameter is set to by asking three layers in turn: the overrides, the
 * settings if there are any, and the panel defaults of the profile. The constructors fill the
 * first and last layer, and lookups only read afterwards. Both maps are keyed in lower case, so a
 * key's case does not matter there.
 */
#include "app/ProfileChoices.h"

#include "app/AppText.h"
#include "app/Catalogue.h"
#include "app/IniFile.h"
#include "app/PanelValues.h"

namespace kolmo {

// Only the address of settings is kept, so it must outlive this object.
TProfileChoices::TProfileChoices(const IniFile& settings, const IniFile& formatIni, int code,
                                 std::map<std::string, std::string> overrides)
    : settings_(&settings), formatIni_(formatIni), code_(code) {
    fill(std::move(overrides));
}

// With a null settings_, Para goes straight from the overrides to the defaults.
TProfileChoices::TProfileChoices(const IniFile& formatIni, int code, std::map<std::string, std::string> overrides)
    : settings_(nullptr), formatIni_(formatIni), code_(code) {
    fill(std::move(overrides));
}

void TProfileChoices::fill(std::map<std::string, std::string> overrides) {
    // Both maps are filled before the encoder is asked for below, because that lookup already goes
    // through every layer. Assignment lets a later default for the same key win, while the emplace
    // used for the extras keeps a default that is already there.
    for (auto& [key, value] : overrides) overrides_[LowerCase(key)] = value;
    for (const TPanelWrite& w : DefaultPanelWrites(formatIni_, code_)) defaults_[LowerCase(w.Key)] = w.Value;
    // H.264 chosen on the command line, or in a settings file the panel did
    // not fill, converts with the profile's H.264 extras, as choosing it in
    // the panel would have copied them.
    if (Para("paraVideoEncoder") == "libx264")
        for (const TPanelWrite& w : H264Extras(formatIni_, code_)) defaults_.emplace(LowerCase(w.Key), w.Value);
}

std::string TProfileChoices::Format() const { return Definition("Format", "null"); }

std::string TProfileChoices::FileExt() const { return Definition("FileExt", "mp4"); }

std::string TProfileChoices::Definition(const std::string& key, const std::string& defaultValue) const {
    return formatIni_.ReadString(ProfileSection(code_), key, defaultValue);
}

std::optional<std::string> TProfileChoices::Para(const std::string& key) const {
    const std::string lower = LowerCase(key);
    // An override that is present but empty is still an answer and hides the layers below; nullopt
    // means that no layer has the key.
    if (auto it = overrides_.find(lower); it != overrides_.end()) return it->second;
    const std::string section = ProfileSection(code_);
    if (settings_ && settings_->ValueExists(section, key)) return settings_->ReadString(section, key, "");
    if (auto it = defaults_.find(lower); it != defaults_.end()) return it->second;
    return std::nullopt;
}

std::string TProfileChoices::Para(const std::string& key, const std::string& defaultValue) const {
    return Para(key).value_or(defaultValue);
}

}  // namespace kolmo
