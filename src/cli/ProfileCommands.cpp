// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ProfileCommands.h"

#include <cstdio>

#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/profiles/ProfileChoices.h"
#include "app/profiles/MyProfileFile.h"
#include "app/profiles/MyProfiles.h"
#include "cli/ConvertRun.h"

namespace kolmo {

namespace {

// Prints the profile table and carries out the commands that change or copy stored My profiles.
// RunProfileCommands opens one store and passes it to a helper per command, so each step sees what
// the earlier ones did. Success is reported through the progress report, and failure leaves as an
// exception that ends the sequence.
void printRow(const std::string& code, const std::string& category, const std::string& ext, const std::string& name) {
    std::printf("%-5s  %-24s  %-4s  %s\n", code.c_str(), category.c_str(), ext.c_str(), name.c_str());
}

// Shared by saving and importing, which put their verb in front and a full stop behind, as in:
// Saved My profile "Phone": profile 204 with 3 choices.
std::string savedText(const TMyProfile& profile) {
    return "My profile \"" + profile.Name + "\": profile " + std::to_string(profile.Base) + " with " +
           std::to_string(profile.Choices.size()) + " choices";
}

void saveProfile(const TGlobalObject& global, const TConvertRequest& request, TMyProfiles& store,
                 TProgressReport& report) {
    const TRunProfile run = ResolveRunProfile(global, request);
    const IniFile settings(global.SettingsIniPath()), formatIni(global.FormatIniPath());
    // The settings are handed over as a null pointer when the run is made of overrides alone; the
    // format file is passed in both cases.
    const TMyProfile profile = CaptureMyProfile(*request.SaveProfile, run.Code, run.OverridesOnly ? nullptr : &settings,
                                                formatIni, run.Overrides);
    // Has to be asked before the save, because afterwards the name would be found either way.
    const bool replaced = store.Find(profile.Name).has_value();
    store.Save(profile, true);
    report.Line((replaced ? "Replaced " : "Saved ") + savedText(profile) + ".");
}

void importProfile(const TGlobalObject& global, const std::string& file, TMyProfiles& store, TProgressReport& report) {
    const TMyProfile profile = ReadMyProfileFile(file, global.Edition());
    // Unlike saving, importing refuses a name already in use, and does so before the store is
    // touched.
    if (store.Find(profile.Name))
        throw TMyProfileError("There is already a My profile named \"" + profile.Name +
                              "\": rename or delete it first (--rename-profile, --delete-profile).");
    store.Save(profile, false);
    report.Line("Imported " + savedText(profile) + ".");
}

void exportProfile(const TGlobalObject& global, const std::string& name, const std::string& file,
                   const TMyProfiles& store, TProgressReport& report) {
    const auto profile = store.Find(name);
    // Checked before the export call, so an unknown name does not create or overwrite the target
    // file.
    if (!profile) throw TMyProfileError("There is no My profile named \"" + name + "\".");
    ExportMyProfile(*profile, global.Edition(), file);
    report.Line("Exported My profile \"" + profile->Name + "\" to " + file + ".");
}

}  // namespace

int ListProfiles(const TGlobalObject& global) {
    const IniFile formatIni(global.FormatIniPath());
    // A saved profile has no extension of its own, so its row below shows the one of its base
    // profile.
    const auto extension = [&](int code) { return ProfileFileExt(formatIni, code); };
    // The heading goes through printRow too, which keeps it aligned with the rows. The widths are
    // minimums: "My profiles (base 300)" takes 22 of its 24 columns, and a longer text would push
    // the rest of its row to the right.
    printRow("Code", "Category", "Ext", "Profile");
    for (const TMyProfile& p : TMyProfiles(MyProfilesPath(global.SettingsIniPath()), global.Edition()).List())
        printRow("My", "My profiles (base " + std::to_string(p.Base) + ")", extension(p.Base), MyProfileTitle(p.Name));
    // The inner call is the catalogue's overload of ListProfiles, not a recursion into this
    // function.
    for (const TProfileRef& p : ListProfiles(CatalogueOf(global.Edition())))
        printRow(std::to_string(p.Code), p.CategoryName, extension(p.Code), p.Name);
    return 0;
}

// The order matters when commands are combined: a profile can be saved and then renamed in one
// run, an export must use the new name, and deletion comes last so that a profile can be exported
// and removed together.
void RunProfileCommands(const TGlobalObject& global, const TConvertRequest& request, TProgressReport& report) {
    TMyProfiles store(MyProfilesPath(global.SettingsIniPath()), global.Edition());
    if (request.SaveProfile) saveProfile(global, request, store, report);
    if (request.ImportProfile) importProfile(global, *request.ImportProfile, store, report);
    // Empty means the command was not given; otherwise it must hold two entries, the old name and
    // then the new one.
    if (!request.RenameProfile.empty()) {
        store.Rename(request.RenameProfile[0], request.RenameProfile[1]);
        report.Line("Renamed My profile \"" + request.RenameProfile[0] + "\" to \"" + request.RenameProfile[1] + "\".");
    }
    // Holds the profile's name and then the target file, so both entries must be present when it
    // is not empty.
    if (!request.ExportProfile.empty())
        exportProfile(global, request.ExportProfile[0], request.ExportProfile[1], store, report);
    if (request.DeleteProfile) {
        store.Delete(*request.DeleteProfile);
        report.Line("Deleted My profile \"" + *request.DeleteProfile + "\".");
    }
}

}  // namespace kolmo
