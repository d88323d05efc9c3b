// SPDX-License-Identifier: GPL-2.0-or-later
// The two editions of the program and the identity record every window reads.
//
// Both editions share the code; an edition is a fixed set of identity values
// (file names, title, version text, web addresses, catalogue). Start-up fills
// TGlobalObject with the general edition's values and then with the PSP
// edition's, so the PSP edition is in force unless the user picks the other
// one (the command line's --edition does).
#pragma once

#include <string>

namespace kolmo {

struct TCategory;

enum class EditionKind { General, Psp };

struct TEdition {
    EditionKind Kind;
    std::string SettingsIniName;
    std::string FormatIniName;
    std::string AppTitle;
    std::string VersionText;
    std::string HelpUrl;
    std::string ProductPageUrl;
    std::string UpdateDownloadUrl;
    std::string UpdateFileUrl;  // the update file the program reads at start-up
    std::string SupportUrl;
    std::string SplashPicture;  // relative to the data folder
};

const TEdition& GeneralEdition();
const TEdition& PspEdition();
const TEdition& EditionOf(EditionKind kind);

// The process-wide identity and path record.
class TGlobalObject {
public:
    const std::string& HelpUrl() const { return helpUrl_; }
    const std::string& SettingsIniPath() const { return settingsIniPath_; }
    const std::string& FormatIniPath() const { return formatIniPath_; }
    const std::string& AppTitle() const { return appTitle_; }
    const std::string& VersionText() const { return versionText_; }
    const std::string& UpdateDownloadUrl() const { return updateDownloadUrl_; }
    const std::string& ProductPageUrl() const { return productPageUrl_; }
    const std::string& UpdateFileUrl() const { return updateFileUrl_; }
    const std::string& SupportUrl() const { return supportUrl_; }
    EditionKind Edition() const { return edition_; }

    // Each setter assigns only a value long enough to be real: the two paths
    // need more than 3 characters, every other field at least one.
    void SetHelpUrl(const std::string& v) { assign(helpUrl_, v, 1); }
    void SetSettingsIniPath(const std::string& v) { assign(settingsIniPath_, v, 4); }
    void SetFormatIniPath(const std::string& v) { assign(formatIniPath_, v, 4); }
    void SetAppTitle(const std::string& v) { assign(appTitle_, v, 1); }
    void SetVersionText(const std::string& v) { assign(versionText_, v, 1); }
    void SetUpdateDownloadUrl(const std::string& v) { assign(updateDownloadUrl_, v, 1); }
    void SetProductPageUrl(const std::string& v) { assign(productPageUrl_, v, 1); }
    void SetUpdateFileUrl(const std::string& v) { assign(updateFileUrl_, v, 1); }
    void SetSupportUrl(const std::string& v) { assign(supportUrl_, v, 1); }

    // Takes the edition's values; the INI paths are settingsDir and dataDir
    // joined with the edition's file names.
    void ApplyEdition(const TEdition& edition, const std::string& settingsDir, const std::string& dataDir);

private:
    static void assign(std::string& field, const std::string& value, std::size_t minLength) {
        if (value.size() >= minLength) field = value;
    }

    std::string helpUrl_, settingsIniPath_, formatIniPath_, appTitle_, versionText_;
    std::string updateDownloadUrl_, productPageUrl_, updateFileUrl_, supportUrl_;
    EditionKind edition_ = EditionKind::Psp;
};

// The identity record as start-up fills it: the general edition's values,
// then the PSP edition's (the edition in force), with the settings and data
// folders of this installation. With only, just that edition's values.
TGlobalObject StartupGlobalObject();
TGlobalObject StartupGlobalObject(EditionKind only);

// " 3.300 " for file version 3.3.0.0: a blank, the major number, ".", the
// minor, build and release numbers run together, and a blank.
std::string FileVersionText(int major, int minor, int build, int release);
// The same for this build's version.
std::string ProgramVersionText();

}  // namespace kolmo
