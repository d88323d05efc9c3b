// SPDX-License-Identifier: GPL-2.0-or-later
// The About box: the program's title and version, its web page when the
// build names one, and the libraries it runs on with their versions.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/profiles/Edition.h"
#include "widgets/DesktopLinks.h"

namespace kolmo {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    TfrmAbout(const TGlobalObject& global, TOpenUrl openUrl, QWidget* parent);

    QLabel *lblProduct, *lblVersion, *lblLink, *lblLibraries;
    QPushButton* btnOk;
};

// "libavformat 59.27.100, ..., Qt 6.4.2, SDL 2.26.5"
QString LibrariesText();

}  // namespace kolmo
