// SPDX-License-Identifier: GPL-2.0-or-later
// The two built-in catalogues: category names and profile names in row order.
// The names are what the user sees and what the settings store as
// "FormatName"; they stay exactly as they have always been written.
#include "app/profiles/Catalogue.h"

namespace kolmo {

namespace {

// Builds the category tables of both editions and hands each out as one shared, constant
// catalogue. Position is meaning here: a category's place in its catalogue and a name's place in
// its category make up the profile code, category x 100 + row. The helper functions let both
// catalogues hold the same category text, though usually under different numbers. A code therefore
// has to be read with the catalogue it came from: 400 is the first modern profile in the PSP
// catalogue but the first PSP profile in the general one.
TCategory pspCategory() {
    return {"Sony PSP",
            {"PSP MPEG-4 Excellent Quality (*.mp4)", "PSP MPEG-4 Normal Quality (*.mp4)",
             "PSP MPEG-4 Mini Size (*.mp4)", "PSP H.264/AVC Video (*.mp4)", "PSP Video (480P) (*.mp4)"}};
}

// Category 1 in the PSP catalogue and 5 in the general one, so the 720P profile in row 2 has code
// 102 in the first and 502 in the second.
TCategory ps3Category() {
    return {"Sony PS3",
            {"PS3 MPEG-4 Video (480P) (*.mp4)", "PS3 MPEG-4 Video (480P) Excellent (*.mp4)",
             "PS3 MPEG-4 Video (720P) (*.mp4)", "PS3 MPEG-4 Video (1080P) (*.mp4)"}};
}

// Category 2 or 26, depending on the catalogue. New names belong at the end of the list: one put
// in front of "AVI Video", row 4, would move that profile from 204 to 205 and from 2604 to 2605,
// and sections stored under the old number would then describe its new neighbour.
TCategory videoCategory() {
    return {"General Video formates",
            {"MPEG-1 Video (*.mpg)", "MPEG-2 Video (*.mpg)", "MPEG-4 Video (*.mp4)",
             "H.264/MPEG-4 AVC Video (*.mp4)", "AVI Video (*.avi)", "WMV Video (*.wmv)", "Divx Video (*.avi)",
             "Xvid Video (*.avi)", "DV - NTSC -Digital Video Format (*.dv)",
             "DV - PAL -Digital Video Format (*.dv)"}};
}

// Category 3 or 27, which gives the MP3 profile code 300 or 2700. The text counts as well as the
// place, since TCatalogueList::FindRow compares whole names and a single changed letter makes a
// stored name miss its row.
TCategory audioCategory() {
    return {"General Audio formates",
            {"MP3 MPEG Layer-3 Audio (*.mp3)", "AAC Advenced Audio Codec (*.aac)", "M4A MPEG-4 Audio (*.m4a)",
             "WMA - Windows Meida Audio (*.wma)", "WAV - Waveform Audio (*.wav)",
             "OGG Vorbis Audio Codec (*.ogg)", "AC-3 Audio Codec (*.ac3)"}};
}

// Last in both catalogues, so every older profile keeps its code.
TCategory modernCategory() {
    // Number 4 in the PSP catalogue and 28 in the general one. A further category would have to
    // follow this one to leave its codes, 400 to 404 and 2800 to 2804, as they are.
    return {"Modern devices and web",
            {"H.264 Video 720p for phones, tablets and the web (*.mp4)", "H.264 Video 1080p for TVs (*.mp4)",
             "H.265/HEVC Video 1080p (*.mp4)", "VP9 WebM Video for browsers (*.webm)", "AV1 WebM Video (*.webm)"}};
}

}  // namespace

// The catalogue is built on the first call and lives until the program ends, so callers may keep
// the reference. With five categories, the codes run from 0 to 404.
const TCatalogue& PspCatalogue() {
    static const TCatalogue catalogue{pspCategory(), ps3Category(), videoCategory(), audioCategory(),
                                      modernCategory()};
    return catalogue;
}


// Holds 29 categories with at most 10 names each, well inside the 51 x 51 table of TProfileNames,
// which drops whatever lies beyond. No name may be empty, because the chooser takes an empty one
// as the end of its category. The Nokia profiles under "Mobile Phone" and "Nokia" differ by one
// blank before the bracket, which keeps their texts distinct for FindRow.
const TCatalogue& GeneralCatalogue() {
    static const TCatalogue catalogue{
        {"Apple iPod",
         {"iPod Video MPEG-4 (*.mp4)", "iPod Video H.264 (*.mp4)", "iPod MPEG-4 Excellent (320 x 240)(*.mp4)",
          "iPod MPEG-4 Normal (320 x 240)(*.mp4)", "iPod MPEG-4 Mini (320 x 240)(*.mp4)",
          "iPod Touch MPEG-4 Excellent (*.mp4)", "iPod Touch MPEG-4 (480 x 320) (*.mp4)",
          "iPod Touch MPEG-4 (320 x 240) (*.mp4)", "iPod Touch MPEG-4 Wide Screen (*.mp4)"}},
        {"Apple iPhone",
         {"iPhone MPEG-4 Extra Video (*.mp4)", "iPhone MPEG-4 Wide Screen (*.mp4)", "iPhone MPEG-4 Movie (*.mp4)",
          "iPhone Movie for 480p TV Out (*.mp4)", "iPhone Movie for 576p TV Out (*.mp4)"}},
        {"Apple TV",
         {"Apple TV (640 x 480) MPEG-4 Excellent (*.mp4)", "Apple TV (640 x 480) MPEG-4 Normal (*.mp4)",
          "Apple TV (640 x 480) MPEG-4 Mini (*.mp4)", "Apple H.264 (320 x 240) (*.mp4)",
          "Apple H.264 480P (640 x 480) (*.mp4)", "Apple H.264 720p (1280 x 720) (*.mp4)"}},
        {"GPhone", {"GPhone MPEG-4 Movie (*.mp4)"}},
        pspCategory(),
        ps3Category(),
        {"Microsoft Zune",
         {"Microsoft Zune MPEG-4 Video (*.mp4)", "Microsoft Zune MPEG-4 AVC Video (*.mp4)",
          "Microsoft Zune Windows Media Video (*.wmv)"}},
        {"Sony Walkman",
         {"Sony Walkman MPEG-4 Video (*.mp4)", "Sony Walkman AVC Video (*.mp4)", "Sony Walkman WMV Video (*.wmv)"}},
        {"Archos",
         {"Archos H.264 Video (*.mp4)", "Archos MPEG4 Video (*.mp4)", "Archos 105 Video (*.wmv)",
          "Archos 404/405 Video (*.avi)", "Archos 504/604 Video (*.avi)", "Archos 605/705/TV+ Video (*.avi)",
          "Archos AV500/700 Video (*.avi)"}},
        {"Creative Zen",
         {"Creative Zen H.264 Video (*.mp4)", "Creative Zen MPEG4 Video (*.mp4)", "Creative Zen Xvid Video (*.avi)",
          "Creative Zen X-Fi Video (*.avi)", "Creative Zen Vison Video (*.avi)", "Creative Zen Vison M Video (*.avi)",
          "Creative Zen Vison W Video (*.avi)"}},
        {"iRiver",
         {"iRiver H.264 Video (*.mp4)", "iRiver MPEG4 Video (*.mp4)", "iRiver WMV Video (*.wmv)",
          "iRiver Xvid Video (*.avi)", "iRiver E10 Video (*.avi)", "iRiver U10/Clix Video (*.avi)",
          "iRiver B20/X20/Clix 2/E100/Lplayer Video (*.avi)", "iRiver Spinn/D28/DICPLE D30 Video (*.avi)",
          "iRiver P10/P20 Video (*.avi)", "iRiver PMP-120/140/IMP-1000/1100 Video (*.avi)"}},
        {"Sandisk Sansa",
         {"Sandisk Sansa AVI Video (*.avi)", "Sandisk Sansa WMV Video (*.wmv)", "Sandisk Sansa MPEG-4 Video (*.mp4)"}},
        {"Microsoft xbox 360",
         {"Microsoft Xbox WMV Video (*.wmv)", "Microsoft Xbox AVI Video (*.avi)",
          "Microsoft Xbox MPEG-4 Video (*.mp4)"}},
        {"Nitendeo WII", {"Nitendeo Wii AVI Video (*.avi)", "Nitendeo Wii MOV Video (*.mov)"}},
        {"Mobile Phone",
         {"Mobile Phone 3GP h263 Video(*.3gp)", "Mobile Phone 3GP MPEG-4 Video(*.3gp)",
          "Mobile Phone 3GP2 h263 Video(*.3gp)", "Mobile Phone 3GP2 MPEG-4 Video(*.3gp)",
          "Mobile Phone MPEG-4 Video(*.mp4)", "Nokia N Series MPEG-4 Video(*.mp4)"}},
        {"BlackBerry", {"BlackBerry MPEG-4 Video(*.mp4)"}},
        {"Nokia", {"Nokia N Series MPEG-4 Video (*.mp4)"}},
        {"Windows Mobile",
         {"Dell Axim 51 Video (*.wmv)", "Dell Axim 51V Video (*.wmv)", "HP iPAQ hw6500 Series Video (*.wmv)",
          "HP iPAQ hx2000/rx3000/rx1900 Series Video (*.wmv)", "HP iPAQ hx4700 Series Video (*.wmv)",
          "Palm Treo Series Video (*.wmv)", "HTC Touch Diamond Video (*.wmv)", "General Pocket PC Video (*.wmv)"}},
        {"Quick Time Video - MOV", {"MOV - Quick Time Video (*.mov)"}},
        {"Flash Video", {"Flash Video Format (*.flv)", "Flash SWF Format (*.swf)"}},
        {"Toshiba Gigabeat", {"Toshiba Gigabeat WMV Movie (*.wmv)"}},
        {"HD Video",
         {"HD AVI Video (*.avi)", "HD Divx Video (*.avi)", "HD H.264/MPEG-4 AVC Video (*.mp4)", "HD MOV Video (*.mov)",
          "HD WMV Video (*.wmv)", "HD MPEG-4 Video (*.mp4)", "HD Xvid Video (*.avi)", "HD MPEG2-PS Video (*.mpg)",
          "HD MPEG2-TS Video (*.ts)"}},
        {"DVD Video", {"DVD - NTSC MPEG-2 Moive (*.mpg)", "DVD - PAL MPEG-2 Moive (*.mpg)"}},
        {"SVCD Video", {"SVCD - NTSC MPEG-2 Moive (*.mpg)", "SVCD - PAL MPEG-2 Moive (*.mpg)"}},
        {"VCD Video", {"VCD - NTSC MPEG-1 Moive (*.mpg)", "VCD - PAL MPEG-1 Moive (*.mpg)"}},
        {"Matroska Video - MKV", {"MKV - Matroska Video (*.mkv)"}},
        videoCategory(),
        audioCategory(),
        modernCategory(),
    };
    return catalogue;
}

}  // namespace kolmo
