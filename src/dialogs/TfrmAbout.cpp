// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfrmAbout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtGlobal>

#include "player/LibraryVersions.h"
#include "widgets/Icons.h"

namespace kolmo {

// Builds the About box once, in the constructor; after that it only reacts to its OK button and
// its link. LibrariesText joins the media libraries' names and versions into one line and places
// Qt before the last of them, so a, b, c reads a, b, Qt, c. The title, version and page address
// come from the global object, and a click on the link goes out through the openUrl callback
// handed in.
QString LibrariesText() {
    QStringList parts;
    for (const auto& [name, version] : MediaLibraryVersions())
        parts << QString::fromStdString(name + " " + version);
    parts.insert(parts.size() - 1, QString("Qt %1").arg(qVersion()));
    return parts.join(", ");
}

TfrmAbout::TfrmAbout(const TGlobalObject& global, TOpenUrl openUrl, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle(tr("About"));
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(ToolIcon("app").pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    auto* text = new QVBoxLayout;
    lblProduct = new QLabel(QString::fromStdString(global.AppTitle()), this);
    lblProduct->setObjectName("lblProduct");
    QFont big = lblProduct->font();
    // Relative to the desktop's own font: 10 points become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    lblProduct->setFont(big);
    lblVersion = new QLabel(tr("Version %1").arg(QString::fromStdString(global.VersionText()).trimmed()), this);
    lblVersion->setObjectName("lblVersion");
    const QString page = QString::fromStdString(global.ProductPageUrl());
    lblLink = new QLabel(this);
    lblLink->setObjectName("lblLink");
    // Without a usable page address the label stays hidden, though it is still filled and laid out
    // below.
    lblLink->setVisible(IsWebAddress(page));
    // The label reads this as rich text, so a quote or & in the address has to be escaped. Both %1
    // take the same address.
    lblLink->setText(QString("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()));
    lblLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The lambda keeps its own copy of openUrl, because the constructor's parameter is gone by the
    // time a link is clicked.
    connect(lblLink, &QLabel::linkActivated, this,
            [openUrl](const QString& address) { OpenWebAddress(openUrl, address); });
    lblLibraries = new QLabel(tr("Built on %1.").arg(LibrariesText()), this);
    lblLibraries->setObjectName("lblLibraries");
    lblLibraries->setWordWrap(true);
    lblLibraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnOk = new QPushButton(tr("&Ok"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    for (QWidget* w : std::initializer_list<QWidget*>{lblProduct, lblVersion, lblLink, lblLibraries}) text->addWidget(w);
    text->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    text->addLayout(buttons);
    layout->addLayout(text, 1);
    setMinimumWidth(420);
}

}  // namespace kolmo
