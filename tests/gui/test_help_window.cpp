// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in help: the README's user sections, readable without a network.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/help/HelpText.h"
#include "gui/help/HelpWindow.h"

using namespace kolmo;

// Checks how the README becomes the built-in help: UserHelpText keeps the sections for users,
// HelpHeadings lists their titles, and the window offers those titles and shows the section asked
// for. The first test uses a small README of its own, the second the one built into the program.
TEST(Help, TakesTheUserSectionsOfTheReadme) {
    const QString readme = "# Title\n\n## Status\nbuilt\n\n## The desktop application\nAdd files.\n\n### Keys\nF1\n\n"
                           "## `kolmo-convert`: the command line\nconvert\n\n## Building by hand\ncmake\n";
    const QString help = UserHelpText(readme);
    EXPECT_TRUE(help.startsWith("## The desktop application")) << help.toStdString();
    EXPECT_TRUE(help.contains("convert\n"));
    EXPECT_FALSE(help.contains("cmake"));
    EXPECT_FALSE(help.contains("built"));
    // Second and third level headings stand in one list, in the order of the text, without their
    // number signs and backquotes.
    EXPECT_EQ(HelpHeadings(help), (QStringList{"The desktop application", "Keys", "kolmo-convert: the command line"}));
    EXPECT_EQ(UserHelpText("no sections"), "no sections") << "a README of another shape is shown whole";
}

TEST(Help, TheWindowShowsTheBuiltInHelpBySection) {
    ASSERT_FALSE(BuiltInReadme().isEmpty()) << "the README is built into the program";
    THelpWindow window;
    const auto* sections = window.findChild<QListWidget*>("lstSections");
    ASSERT_NE(sections, nullptr);
    QStringList listed;
    for (int i = 0; i < sections->count(); ++i) listed << sections->item(i)->text();
    EXPECT_TRUE(listed.contains("The desktop application")) << listed.join('|').toStdString();
    EXPECT_TRUE(listed.contains("My profiles"));
    EXPECT_FALSE(listed.contains("Building by hand"));
    // Every listed text is handed back to ShowSection, so an entry that matches no heading fails
    // here.
    for (const QString& heading : listed) EXPECT_TRUE(window.ShowSection(heading)) << heading.toStdString();
    EXPECT_FALSE(window.ShowSection("No such section"));
}

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
