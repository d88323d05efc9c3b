// SPDX-License-Identifier: GPL-2.0-or-later
// The program's pictures: tool-button icons (SVG in the resources) and the
// category badges of the profile chooser, painted here.
#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

namespace kolmo {

QIcon ToolIcon(const char* name);  // "add", "remove", "start" ...
// A flat tool button named name with one of those icons and a tooltip.
QToolButton* IconButton(QWidget* parent, const char* name, const char* icon, const QString& hint);
// A small rounded badge with the category's initials in its family's colour.
QIcon CategoryIcon(const QString& categoryName);
// The expander of a category row: pointing right (collapsed) or down.
QIcon ExpanderIcon(bool collapsed);

}  // namespace kolmo
