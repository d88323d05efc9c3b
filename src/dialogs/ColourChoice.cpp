// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/ColourChoice.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace kolmo {

namespace {

struct NamedColour {
    const char* name;
    std::uint32_t rgb;
};

// Colours are 0xRRGGBB without alpha. The names are translated when FillColours adds them.
constexpr NamedColour kColours[] = {
    {"Black", 0x000000}, {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},  {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},   {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF},
};

QIcon Swatch(std::uint32_t rgb) {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor::fromRgb(rgb));
    // A one-pixel pen draws a 15 by 15 rectangle over pixels 0 to 15, the border of the 16 by 16
    // swatch. The temporary painter ends with this statement, before the pixmap goes into the
    // icon.
    QPainter(&pixmap).drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

int AddColour(QComboBox* list, const QString& name, std::uint32_t rgb) {
    // With sixteen colours and "Custom..." the count is 17, so the first added colour goes to
    // index 16 and "Custom..." moves to 17.
    const int index = list->count() - 1;  // before "Custom..."
    list->insertItem(index, Swatch(rgb), name, static_cast<uint>(rgb));
    return index;
}

}  // namespace

// Meant to be called once per list: clear removes the entries but not the connection, so a second
// call would add a second handler.
void FillColours(QComboBox* list) {
    list->clear();
    for (const NamedColour& c : kColours) list->addItem(Swatch(c.rgb), QObject::tr(c.name), static_cast<uint>(c.rgb));
    list->addItem(QObject::tr("Custom..."));
    // activated comes from the user's choice and not from setCurrentIndex, so SelectColour does
    // not open the dialog.
    QObject::connect(list, &QComboBox::activated, list, [list](int index) {
        if (index != list->count() - 1) return;
        // Answered through the dialog's signals; a cancelled choice gives black.
        auto* dialog = new QColorDialog(Qt::white, list);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QObject::tr("Text colour"));
        QObject::connect(dialog, &QColorDialog::colorSelected, list,
                         [list](const QColor& colour) { SelectColour(list, colour.rgb() & 0xFFFFFFu); });
        QObject::connect(dialog, &QDialog::rejected, list, [list] { SelectColour(list, 0); });
        dialog->open();
    });
}

void SelectColour(QComboBox* list, std::uint32_t rgb) {
    // Masked like the stored data, so that alpha bits in rgb cannot hide a match.
    int index = list->findData(static_cast<uint>(rgb & 0xFFFFFFu));
    if (index < 0) index = AddColour(list, QColor::fromRgb(rgb).name().toUpper(), rgb & 0xFFFFFFu);
    list->setCurrentIndex(index);
}

// "Custom..." carries no data, which reads as 0, so it gives black.
std::uint32_t ChosenColour(const QComboBox* list) { return list->currentData().toUInt() & 0xFFFFFFu; }

}  // namespace kolmo
