// The main window's file commands: Add (the adding itself is in MainAdd.cpp), Remove, Clear, the check commands and
// the output folder.
#include <QCoreApplication>
#include <QFileInfo>
#include <QStatusBar>

#include "app/AppPaths.h"
#include "app/Catalogue.h"
#include "app/IniFile.h"
#include "app/OutputName.h"
#include "widgets/DesktopLinks.h"
#include "gui/FileList.h"
#include "gui/MediaPaths.h"
#include "widgets/Messages.h"
#include "gui/PreviewPane.h"
#include "gui/TfrmMain.h"

namespace kolmo {

// The open dialog's filters: "Name (*.ext ...)", each pattern in both cases
// (names on Linux are case-sensitive).
QString AddDialogFilters() {
    const char* const kFilters[][2] = {
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "All Supported Video Formats"),
         "avi avm asf wmv avs flv mkv mov 3gp 3g2 m4v mp4 mpg mpeg dat ogm vob rm rmvb ts tp ifo nsv swf mts m2ts webm"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "All Supported Audio Formats"),
         "mp3 aac wav wma ogg cda flac m4a mid mka mp2 mpa mpc ape ofr ra wv tta ac3 dts opus"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "AVI files"), "avi"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MPEG4 files"), "mp4"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MPEG files"), "mpg mpeg"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "3GP files"), "3gp 3g2"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Itunes Video files"), "m4v"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Windows Media files"), "wmv asf"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Real Media files"), "rm rmvb"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Video CD files"), "dat"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Quick Time files"), "mov"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Flash Video files"), "flv"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Matroska Video files"), "mkv"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MJPEG Video files"), "mjpg mjpeg"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Animated GIF files"), "gif"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "H.264/MPEG4 AVC Video files"), "mts m2ts"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "DVD video object files"), "vob"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MPEG-1 Video files"), "mpv"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Video Transport Stream files"), "ts"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "TP Video files"), "tp"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Maceomeida Flash files"), "swf"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MP3 Audio files"), "mp3"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Advanced Audio Coding files"), "aac"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Monkey's Audio files"), "ape"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Ogg Vorbis Audio files"), "ogg"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Windows Media Audio files"), "wma"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MusePack Audio files"), "mpc"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MPEG Audio files"), "mpa"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MPEG-4 Audio files"), "m4a"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Matroska Audio files"), "mka"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "DTS Audio files"), "dts"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Audio Codec 3 files"), "ac3"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Speex Audio files"), "spx"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "Real Audio files"), "ra ram"},
        {QT_TRANSLATE_NOOP("kolmo::TfrmMain", "MPEG Layer II Compressed Audio files"), "mp2"}};
    QStringList filters;
    for (const auto& f : kFilters) {
        QStringList patterns;
        for (const QString& ext : QString(f[1]).split(' ')) patterns << "*." + ext << "*." + ext.toUpper();
        filters << QString("%1 (%2)").arg(TfrmMain::tr(f[0]), patterns.join(' '));
    }
    filters << QObject::tr("All files (*)");
    return filters.join(";;");
}

void TfrmMain::btnAddClick() {
    if (busy()) return;
    const QStringList paths = AskForFiles ? AskForFiles() : QStringList();
    if (!paths.isEmpty()) AddFiles(paths);
}

void TfrmMain::btnRemoveClick() {
    const int index = lvFiles->SelectedIndex();
    if (index < 0 || busy()) return;
    delete lvFiles->takeTopLevelItem(index);
    if (lvFiles->RowCount() > 0) lvFiles->setCurrentItem(lvFiles->Row(std::min(index, lvFiles->RowCount() - 1)));
    else preview->Stop();
    updateCommands();
}

void TfrmMain::btnClearClick() {
    if (lvFiles->RowCount() == 0 || busy()) return;
    lvFiles->clear();
    preview->Stop();
    updateCommands();
}

void TfrmMain::CheckAll(Qt::CheckState state) {
    for (int i = 0; i < lvFiles->RowCount(); ++i) lvFiles->Row(i)->setCheckState(colSource, state);
}

void TfrmMain::ReverseCheck() {
    for (int i = 0; i < lvFiles->RowCount(); ++i) lvFiles->Row(i)->SetChecked(!lvFiles->Row(i)->Checked());
}

void TfrmMain::CheckSelected(bool on) {
    if (TFileRow* row = lvFiles->SelectedRow()) row->SetChecked(on);
}

void TfrmMain::btnBrowsClick() {
    const QString folder = AskForFolder(edDirectory->text());
    if (!folder.isEmpty() && folder != edDirectory->text()) edDirectory->setText(folder);
}

void TfrmMain::ShowLog() {
    const TFileRow* row = lvFiles->SelectedRow();
    if (!row || row->Record.LogFile.empty()) return;
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(row->Record.LogFile)));
}

void TfrmMain::btnOpenClick() {
    if (edDirectory->text().size() <= 2) return;
    OpenFolder(OpenUrl, OutputDir(IniFile(global_.SettingsIniPath())));
}

}  // namespace kolmo
