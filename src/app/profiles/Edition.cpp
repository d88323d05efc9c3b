// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/Edition.h"

#include <filesystem>

#include "app/settings/AppPaths.h"

#ifndef KOLMO_HELP_URL
// Defines the identity values of the two editions and copies them into the TGlobalObject that
// start-up returns. Addresses come from build macros, with an empty string where the build sets
// none. For each edition applied, the settings and data folders are looked up from the program's
// own folder, then joined with that edition's INI names. Applying a second edition overwrites the
// first, so the order of the calls decides which one is in force.
#define KOLMO_HELP_URL ""
#endif
#ifndef KOLMO_PRODUCT_URL
#define KOLMO_PRODUCT_URL ""
#endif
#ifndef KOLMO_DOWNLOAD_URL
#define KOLMO_DOWNLOAD_URL ""
#endif
#ifndef KOLMO_UPDATE_URL
#define KOLMO_UPDATE_URL ""
#endif
#ifndef KOLMO_SUPPORT_URL
#define KOLMO_SUPPORT_URL ""
#endif

namespace kolmo {

// The web addresses are build settings (empty unless whoever ships the program
// configures them); both editions share them here.
const TEdition& GeneralEdition() {
    static const TEdition edition{EditionKind::General, "kolmovideoconverter.ini", "kolmovideoformat.ini",
                                  "Kolmo Video Converter", " ver 1.70 ", KOLMO_HELP_URL,
                                  KOLMO_PRODUCT_URL, KOLMO_DOWNLOAD_URL, KOLMO_UPDATE_URL,
                                  KOLMO_SUPPORT_URL, "skin/videocover.svg"};
    return edition;
}

const TEdition& PspEdition() {
    static const TEdition edition{EditionKind::Psp, "kolmopspvideoconverter.ini", "kolmopspformat.ini",
                                  "Kolmo PSP Video Converter", " ver 1.50 ", KOLMO_HELP_URL,
                                  KOLMO_PRODUCT_URL, KOLMO_DOWNLOAD_URL, KOLMO_UPDATE_URL,
                                  KOLMO_SUPPORT_URL, "skin/pspvideocover.svg"};
    return edition;
}

const TEdition& EditionOf(EditionKind kind) {
    return kind == EditionKind::General ? GeneralEdition() : PspEdition();
}

void TGlobalObject::ApplyEdition(const TEdition& edition, const std::string& settingsDir,
                                 const std::string& dataDir) {
    namespace fs = std::filesystem;
    // The kind is set unconditionally, while the setters below skip values that are too short. An
    // empty address thus leaves the field as it was, be it blank or filled by an edition applied
    // earlier.
    edition_ = edition.Kind;
    SetHelpUrl(edition.HelpUrl);
    SetSettingsIniPath((fs::path(settingsDir) / edition.SettingsIniName).string());
    SetFormatIniPath((fs::path(dataDir) / edition.FormatIniName).string());
    SetAppTitle(edition.AppTitle);
    SetVersionText(edition.VersionText);
    SetUpdateDownloadUrl(edition.UpdateDownloadUrl);
    SetProductPageUrl(edition.ProductPageUrl);
    SetUpdateFileUrl(edition.UpdateFileUrl);
    SetSupportUrl(edition.SupportUrl);
}

namespace {

// Both folder lookups take the edition's own INI name, so they are made afresh for each edition.
void applyInstalled(TGlobalObject& global, const TEdition& edition) {
    const std::string exeDir = ExecutableDir();
    global.ApplyEdition(edition, SettingsDir(exeDir, edition.SettingsIniName), DataDir(exeDir, edition.FormatIniName));
}

}  // namespace

TGlobalObject StartupGlobalObject() {
    TGlobalObject global;
    applyInstalled(global, GeneralEdition());
    applyInstalled(global, PspEdition());
    return global;
}

// Starts from a blank record, so no value of the other edition can remain in it.
TGlobalObject StartupGlobalObject(EditionKind only) {
    TGlobalObject global;
    applyInstalled(global, EditionOf(only));
    return global;
}

// The numbers are joined without padding: 1, 12, 0, 4 gives " 1.1204 ".
std::string FileVersionText(int major, int minor, int build, int release) {
    return " " + std::to_string(major) + "." + std::to_string(minor) + std::to_string(build) +
           std::to_string(release) + " ";
}

std::string ProgramVersionText() {
    return FileVersionText(KOLMO_VERSION_MAJOR, KOLMO_VERSION_MINOR, KOLMO_VERSION_PATCH, KOLMO_VERSION_TWEAK);
}

}  // namespace kolmo
