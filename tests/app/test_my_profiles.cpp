// SPDX-License-Identifier: GPL-2.0-or-later
// My profiles: the store, the shared file, and that a My profile converts
// with exactly the choices it was saved with, whichever way it is used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/profiles/MyProfileFile.h"
#include "app/profiles/MyProfiles.h"
#include "app/options/OptionBuilder.h"
#include "app/options/OutputOptionsText.h"
#include "app/profiles/ProfileChoices.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

namespace {

// Takes My profiles from saving, renaming and deleting in a TMyProfiles store, through export and
// import as a file, to capture from one user's settings and use in another's. Whether a profile
// kept its choices is judged by encoderOptions, which runs BuildOptions for one fixed source and
// turns the result into text, so two ways of choosing are compared by what the encoder would be
// given. Base profiles come from the PSP edition's catalogue and format file, while settings and
// stores live in temporary folders.
const std::string kPspFormats = std::string(KOLMO_SOURCE_DATA_DIR) + "/kolmopspformat.ini";

// A file that cannot be opened gives an empty string and no error, so a failed export shows up in
// the search of the text.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The choices are the same under whatever name, so a test can compare a renamed profile with
// small().Choices.
TMyProfile small(const std::string& name = "Phone, small") {
    return {name, 2, {{"paraVideoSize", "320x240"}, {"paraVideoEncoder", "mpeg4"}, {"paraZoom", "full"}}};
}

// The encoder options a 640x360 source gets with these choices.
std::string encoderOptions(const TProfileChoices& choices) {
    TlvFilesRecord job;
    // The zoom reaches BuildOptions in the job record, so it is copied there from the choices.
    // Where they name none it is lbox, and such a profile therefore compares as letterboxed.
    job.Zoom = choices.Para("paraZoom", "lbox");
    TOutputOptions out;
    TInputOptions in;
    ResetOutputOptions(out);
    ResetInputOptions(in);
    const std::string refusal = BuildOptions(job, choices, out, TSourceFacts{1, 640, 360, 900000, 0, 0}, in, [] { return true; });
    // An empty string means the options were built; otherwise it says why not.
    EXPECT_EQ(refusal, "");
    return DescribeOutputOptions(out);
}

}  // namespace

TEST(MyProfiles, SavedRenamedDeletedAndListedByName) {
    TempDir dir;
    // The store's name is derived from that of the settings file, so editions with different
    // settings files get different stores.
    const std::string path = MyProfilesPath((dir.path() / "kolmopspvideoconverter.ini").string());
    EXPECT_EQ(std::filesystem::path(path).filename(), "kolmopspvideoconverter-myprofiles.ini");
    TMyProfiles store(path, EditionKind::Psp);
    // With false as the second argument a name already taken is an error; with true the profile
    // that has it is replaced, as happens with ALPHA below.
    store.Save(small("zeta"), false);
    store.Save(small("Alpha"), false);
    store.Save(small("beta"), false);
    std::vector<std::string> names;
    // Listed by a second object on the same path, so the names must come from the file and not
    // from the memory of the first.
    for (const TMyProfile& p : TMyProfiles(path, EditionKind::Psp).List()) names.push_back(p.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"})) << "by name, letter case aside";

    EXPECT_THROW(store.Save(small("ALPHA"), false), TMyProfileError) << "a name is taken whatever its letter case";
    TMyProfile changed = small("ALPHA");
    changed.Choices = {{"paraVideoSize", "480x272"}};
    store.Save(changed, true);
    ASSERT_TRUE(store.Find("alpha"));
    EXPECT_EQ(*store.Find("alpha"), changed) << "replaced, with the new spelling";
    // Still three: ALPHA took the place of Alpha and was not added beside it.
    EXPECT_EQ(store.List().size(), 3u);

    EXPECT_THROW(store.Rename("beta", "zeta"), TMyProfileError) << "the new name is taken";
    EXPECT_THROW(store.Rename("gamma", "delta"), TMyProfileError) << "no such profile";
    // Refused for its bracket alone, since beta exists and the new name is free.
    EXPECT_THROW(store.Rename("beta", "bad]name"), TMyProfileError);
    // Old and new name differ in letter case only, so the check for a taken name must not count
    // the profile being renamed.
    store.Rename("beta", "Beta");
    store.Rename("zeta", "eta");
    ASSERT_TRUE(store.Find("eta"));
    EXPECT_EQ(store.Find("eta")->Choices, small().Choices) << "a rename keeps the choices";
    EXPECT_EQ(store.Find("Beta")->Name, "Beta");
    EXPECT_FALSE(store.Find("zeta"));

    // Found whatever the letter case. The second call has nothing left to delete and throws, and
    // ALPHA and Beta remain.
    store.Delete("ETA");
    EXPECT_THROW(store.Delete("eta"), TMyProfileError);
    EXPECT_EQ(store.List().size(), 2u);
}

TEST(MyProfiles, NamesAndSelectors) {
    // MyProfileNameProblem returns the reason a name is refused, or an empty string. The limit is
    // 64: that many letters pass and 65 do not. A comma or a blank inside the name is fine, a
    // blank at its start is not.
    const struct {
        std::string name;
        bool usable;
    } cases[] = {{"Phone, small", true}, {"Ünïcode ☺", true}, {"", false},           {"  ", false},
                 {" padded", false},     {"a\tb", false},      {"line\nbreak", false}, {"[x]", false},
                 {";comment", false},    {std::string(64, 'x'), true}, {std::string(65, 'x'), false}};
    for (const auto& c : cases) EXPECT_EQ(MyProfileNameProblem(c.name).empty(), c.usable) << "'" << c.name << "'";

    // The prefix "my:" counts in any letter case, and blanks around it and the name are dropped. A
    // bare code such as 204, or a word without the colon such as Mystery, gives nullopt, so the
    // caller can tell that no My profile was meant. MyProfileTitle goes the other way, and its
    // result is a valid selector.
    EXPECT_EQ(MyProfileSelector("My: Phone, small"), "Phone, small");
    EXPECT_EQ(MyProfileSelector("my:Phone"), "Phone");
    EXPECT_EQ(MyProfileSelector("  MY:  x  "), "x");
    EXPECT_EQ(MyProfileSelector("204"), std::nullopt);
    EXPECT_EQ(MyProfileSelector("Mystery"), std::nullopt);
    EXPECT_EQ(MyProfileTitle("x"), "My: x");
}

TEST(MyProfiles, AFileReadsBackAsItWasWritten) {
    TempDir dir;
    // The name holds an equals sign, so the reader must split the line at the first one to get
    // "Phone = small" back from "Name=Phone = small".
    const TMyProfile profile = small("Phone = small");
    ExportMyProfile(profile, EditionKind::Psp, dir.file("phone.ini").string());
    const std::string text = fileText(dir.file("phone.ini"));
    // The catalogue's title for base profile 2 is written too. The reader accepts this key, while
    // an unknown one such as Colour is refused in the next test.
    EXPECT_NE(text.find("BaseName=PSP MPEG-4 Mini Size (*.mp4)"), std::string::npos) << text;
    EXPECT_EQ(ReadMyProfileFile(dir.file("phone.ini").string(), EditionKind::Psp), profile);
    EXPECT_THROW(ReadMyProfileFile(dir.file("phone.ini").string(), EditionKind::General), TMyProfileError)
        << "another edition's codes mean other profiles";
    EXPECT_THROW(ReadMyProfileFile(dir.file("missing.ini").string(), EditionKind::Psp), TMyProfileError);
}

TEST(MyProfiles, AMalformedFileIsRefusedSayingWhy) {
    // Valid as far as it goes, so when one choice line is added, that line alone can be the reason
    // for a refusal.
    const std::string head = "[My profile]\nName=x\nBase=2\n[Choices]\n";
    // "said" is a part of the expected message, enough to tell one reason from another. In the
    // last case the NUL is added as a char, since a string built from a literal would end at it.
    const struct {
        std::string text;
        const char* said;
    } cases[] = {
        {"", "has no name"},
        {"just some words\n", "line 1 is neither"},
        {"[My profile\nName=x\n", "line 1 opens a section"},
        {"Name=x\n", "line 1 comes before the first section"},
        {"[Other]\n", "[Other]"},
        {"[My profile]\nName=x\nName=y\nBase=2\n", "line 3 gives 'Name' a second time"},
        {"[My profile]\nName=x\nColour=red\nBase=2\n", "'Colour'"},
        {"[My profile]\nName=x\n", "no base profile"},
        {"[My profile]\nName=x\nBase=two\n", "'two' is not a profile code"},
        {"[My profile]\nName=x\nBase=99\n", "base profile 99 is not in the catalogue"},
        {"[My profile]\nName=x\nEdition=general\nBase=2\n", "general edition"},
        {"[My profile]\nName=x]\nBase=2\n", "cannot hold"},
        {head + "paraVideoSize=huge\n", "'paraVideoSize' is 'huge'"},
        {head + "paraVideoSize=321x240\n", "'paraVideoSize' is '321x240'"},
        {head + "paraVolume=loud\n", "'paraVolume'"},
        {head + "paraZoom=sideways\n", "full, lbox, pan or center"},
        {head + "paraVideoEncoder=mpeg4; rm -rf\n", "'paraVideoEncoder'"},
        {head + "VideoSize=320x240\n", "'VideoSize' is not a choice"},
        {head + "paraZoom=full\nPARAZOOM=pan\n", "a second time"},
        {head + "[My profile]\n", "a second time"},
        {std::string("[My profile]\nName=x") + '\0' + "y\nBase=2\n", "not text"},
    };
    for (const auto& c : cases) {
        // Getting past the parser without an exception is the failure. ADD_FAILURE records it and
        // the loop goes on, so one run reports on the remaining cases too; an exception of another
        // type is not caught here and fails the test.
        try {
            ParseMyProfileText(c.text, EditionKind::Psp);
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const TMyProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what() << "\nfor:\n" << c.text;
        }
    }
    // paraQuality is not a choice known here and is still kept, while VideoSize is refused above.
    // Blanks around keys and values are dropped, so "  Name = x " gives the name x.
    const TMyProfile fine = ParseMyProfileText("; a comment\r\n[My profile]\r\n  Name = x \r\nBase=2\r\n# another\r\n"
                                               "[Choices]\r\nparaVideoSize=as source\r\nparaQuality=high\r\n",
                                               EditionKind::Psp);
    EXPECT_EQ(fine.Name, "x");
    EXPECT_EQ(fine.Choices, (TChoiceList{{"paraVideoSize", "as source"}, {"paraQuality", "high"}}))
        << "Windows line ends, comments and choices of later versions are taken";
}

// Numbers outside what the encoders take are refused on import, naming the
// value and the range; the edges of each range are taken.
TEST(MyProfiles, AnImportedNumberOutsideItsRangeIsRefused) {
    const std::string head = "[My profile]\nName=x\nBase=2\n[Choices]\n";
    // The limits are tried from both sides: a video bit rate of 1000000 is taken and 1000001
    // refused. 1e9 is read as a number and refused for its size. 8194 is even, so the range is
    // what refuses it, whereas 321x240 is refused in the test above although it lies within the
    // range. An audio bit rate may have a fraction, such as 12.2; a video bit rate must be whole.
    const struct {
        const char* choice;
        const char* said;  // empty: taken
    } cases[] = {
        {"paraVideoBitRate=-900", "'paraVideoBitRate' is '-900': the video bit rate must be a whole number of 1 to 1000000 kbit/s"},
        {"paraVideoBitRate=0", "'paraVideoBitRate' is '0': the video bit rate"},
        {"paraVideoBitRate=1000001", "1 to 1000000 kbit/s"},
        {"paraVideoBitRate=1000000", ""},
        {"paraFrameRate=1e9", "'paraFrameRate' is '1e9': the frame rate must be 1 to 240 pictures a second"},
        {"paraFrameRate=0.5", "the frame rate must be 1 to 240"},
        {"paraFrameRate=240", ""},
        {"paraFrameRate=as source", ""},
        {"paraVideoSize=-640x480", "'paraVideoSize' is '-640x480': the width and height must be 16 to 8192"},
        {"paraVideoSize=8194x480", "the width and height must be 16 to 8192"},
        {"paraVideoSize=16x8192", ""},
        {"paraAudioBitRate=-1", "'paraAudioBitRate' is '-1': the audio bit rate must be 1 to 6144 kbit/s"},
        {"paraAudioBitRate=12.2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        const std::string text = head + c.choice + "\n";
        if (*c.said == '\0') {
            EXPECT_NO_THROW(ParseMyProfileText(text, EditionKind::Psp));
            continue;
        }
        try {
            ParseMyProfileText(text, EditionKind::Psp);
            ADD_FAILURE() << "accepted";
        } catch (const TMyProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

// The user's choices for profile 0 are taken into a My profile; used from
// the command line (as overrides, without the settings) and chosen in the
// desktop application (put into another user's panel), it converts with the
// same encoder options, whatever that user's own choices were.
TEST(MyProfiles, AMyProfileConvertsWithTheChoicesItWasSavedWith) {
    TempDir dir;
    const IniFile formats(kPspFormats);
    IniFile mine(dir.file("mine.ini").string());
    // The para keys hold the values a conversion uses, the i keys the position of the same choice
    // in the panel's lists. iVolume is left out here on purpose of the last check below, which
    // needs it worked out from paraVolume.
    for (const auto& [key, value] : TChoiceList{{"paraVideoEncoder", "libx264"}, {"iVideoEncoder", "1"},
                                                {"paraVideoSize", "368x208"}, {"paraFrameRate", "24"},
                                                {"iFrameRate", "3"}, {"paraZoom", "full"}, {"paraVolume", "384"}})
        mine.WriteString("formatInfo0", key, value);
    const std::string original = encoderOptions(TProfileChoices(mine, formats, 0));
    // Two texts that both lack the choices would compare equal, so these checks first make sure
    // that the choices reached the options.
    EXPECT_NE(original.find("VideoCodec=libx264"), std::string::npos) << original;
    EXPECT_NE(original.find("FrameSize=368x208"), std::string::npos) << original;

    const TMyProfile profile = CaptureMyProfile("Film", 0, &mine, formats, {});
    // mine never names this key; the capture adds the value that comes with libx264, so the
    // profile does not depend on a default later on.
    EXPECT_EQ(profile.Choice("paraMaxBitrate"), "1500") << "the H.264 extras the encoder brings are pinned too";
    mine.WriteString("formatInfo0", "paraVideoSize", "720x480");  // later changes do not reach the My profile
    // The way of the command line: no settings file is passed, just the format file and the
    // profile's choices as overrides on base 0.
    EXPECT_EQ(encoderOptions(TProfileChoices(formats, 0, profile.Overrides())), original);

    // This user has another zoom and volume, and also a sample rate and a GOP that mine never set.
    // Left in place, 22050 and 12 would get into the encoder options, so choosing the profile has
    // to deal with keys beyond its own.
    IniFile theirs(dir.file("theirs.ini").string());
    for (const auto& [key, value] : TChoiceList{{"paraZoom", "pan"}, {"paraSampleRate", "22050"}, {"paraGop", "12"},
                                                {"iVolume", "7"}, {"paraVolume", "512"}})
        theirs.WriteString("formatInfo0", key, value);
    ChooseMyProfile(profile, theirs, formats);
    EXPECT_EQ(encoderOptions(TProfileChoices(theirs, formats, 0)), original);
    EXPECT_EQ(theirs.ReadString("settings", "FormatName", ""), "My: Film");
    // The code is that of the base profile, so the name is what tells a My profile from it. The
    // default of -1 makes a missing key fail, where 0 would pass.
    EXPECT_EQ(theirs.ReadInteger("settings", "FormatCode", -1), 0);
    EXPECT_EQ(theirs.ReadInteger("formatInfo0", "iVideoEncoder", -1), 1) << "the panel shows h264";
    EXPECT_EQ(theirs.ReadInteger("formatInfo0", "iFrameRate", -1), 3) << "and 24 fps";
    // Was 7 for a volume of 512. The new position follows from paraVolume: 384 / 256 = 1.5, the
    // 150 % entry.
    EXPECT_EQ(theirs.ReadInteger("formatInfo0", "iVolume", -1), 5) << "and 150%";
}

TEST(MyProfiles, CommandLineChoicesAreCapturedOverTheProfileDefaults) {
    const IniFile formats(kPspFormats);
    // With a null pointer for the settings, the values are the format file's defaults for profile
    // 2 with the two given choices laid over them.
    const TMyProfile profile = CaptureMyProfile("Tiny", 2, nullptr, formats, {{"paraVideoSize", "160x120"}, {"paraQuality", "5"}});
    EXPECT_EQ(profile.Base, 2);
    EXPECT_EQ(profile.Choice("paraVideoSize"), "160x120");
    EXPECT_EQ(profile.Choice("paraQuality"), "5") << "choices this version does not know are kept";
    EXPECT_EQ(profile.Choice("paraVideoEncoder"), "mpeg4") << "the profile's own default";
    EXPECT_EQ(profile.Choice("paraZoom"), std::nullopt) << "no zoom chosen: it converts letterboxed either way";
    // An empty string means the profile can be used; the unknown paraQuality does not count
    // against it.
    EXPECT_EQ(MyProfileProblem(profile, EditionKind::Psp), "");
}

TEST(MyProfiles, TheChooserListsThemFirst) {
    TempDir dir;
    IniFile settings(dir.file("settings.ini").string());
    TCatalogueList list;
    // The pairs are a My profile's name and the code of its base. With the category open they give
    // 3 rows, its own and one for each profile, followed by one row for each of the five closed
    // catalogue categories.
    list.Build(PspCatalogue(), settings, {{"Film", 3}, {"Phone", 2}});
    ASSERT_EQ(list.Rows().size(), 3u + 5u) << "My profiles open, the catalogue's categories closed";
    EXPECT_EQ(list.Rows()[0].Text, "My profiles");
    EXPECT_TRUE(list.Rows()[0].ItemIsCategory);
    EXPECT_EQ(list.Rows()[2].Text, "My: Phone");
    EXPECT_TRUE(list.Rows()[2].ItemIsMyProfile);
    EXPECT_EQ(list.Rows()[2].ItemCode, 2) << "the base profile's code";
    // Rows count from 0, and row 0 is the category itself.
    EXPECT_EQ(list.FindRow("My: Film"), 1);
    EXPECT_EQ(list.Rows()[3].Text, "Sony PSP");

    // Toggling closes the category in this list; SaveCategoryStates puts that into the settings,
    // where the Build of another list finds it.
    ASSERT_TRUE(list.Toggle(0));
    list.SaveCategoryStates(settings);
    TCatalogueList again;
    again.Build(PspCatalogue(), settings, {{"Film", 3}});
    EXPECT_EQ(again.Rows().size(), 1u + 5u) << "closed at the next start too";
    // Opened again, the category shows its profile directly below its own row.
    ASSERT_TRUE(again.Toggle(0));
    EXPECT_EQ(again.Rows()[1].Text, "My: Film");

    TCatalogueList none;
    // The settings still hold a saved state for the category, which must not bring its row back
    // when there is nothing to list.
    none.Build(PspCatalogue(), settings, {});
    EXPECT_EQ(none.Rows().size(), 5u) << "no My profiles, no category for them";
}
