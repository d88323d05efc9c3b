// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>

#include "GuiTestSupport.h"
#include "LocalHttpServer.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
#include "gui/shell/UpdateCheck.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Tests the update check from the file it reads to what the user sees. Comparing versions and
// parsing the XML are tried on plain strings first; the fixture then runs a main window against a
// local HTTP server and judges the outcome by the window's news, the messages recorded and the
// addresses opened. What the server is to answer must be set before showWindow, because showing
// the window starts the check; results are read after waitForCheck. The last test hands news to
// the progress window directly, without a server.
QByteArray updateFile(const char* version, const char* url = "https://example.org/news") {
    return QString(R"(<?xml version="1.0"?>
<XMLPackage>
  <count number="2"/>
  <videoversion number="%1"/>
  <row0 info="First news" url="%2"/>
  <row1 info="Second news" url=""/>
</XMLPackage>)")
        .arg(version, url)
        .toUtf8();
}

const char* const kDownload = "https://example.org/download";

class UpdateCheck : public ::testing::Test, public TGuiFixture {
protected:
    // The main window with the server's address; the check starts at its first showing.
    void showWindow(std::chrono::milliseconds limit = TUpdateCheck::kTimeLimit, bool withAddress = true) {
        TGlobalObject global = Global();
        if (withAddress) global.SetUpdateFileUrl(server.Address().toStdString());
        global.SetUpdateDownloadUrl(kDownload);
        // Assigning here destroys the window of an earlier call, so a test can call showWindow
        // again to run a second check in a new window.
        window = std::make_unique<TfrmMain>(global);
        // The hook and the time limit must be in place before show(), which starts the check.
        // Addresses are noted in opened instead of reaching a browser.
        window->OpenUrl = [this](const QUrl& url) { opened << url.toString(); };
        window->UpdateTimeLimit = limit;
        window->show();
    }
    // Waits for the check's end (generous: only a broken check makes it wait long).
    void waitForCheck() {
        // A check that has already ended would not emit finished again, and the wait below would
        // run into its timeout.
        if (!window->UpdateCheck()->Running()) return;
        QSignalSpy finished(window->UpdateCheck(), &TUpdateCheck::finished);
        ASSERT_TRUE(finished.wait(10000));
    }
    void TearDown() override {
        messages.answer = true;
        // opened is declared after window and would be destroyed before it. Releasing the window
        // here keeps the list that its OpenUrl lambda writes to alive for as long as the window.
        window.reset();
    }

    TLocalHttpServer server;
    std::unique_ptr<TfrmMain> window;
    QStringList opened;
};

}  // namespace

TEST(UpdateFile, VersionsCompareAsDecimalNumbers) {
    // The own version, 3.300, counts as 3.3: 3.30 equals it, 3.5 is newer, and 10 is newer
    // although it sorts before 3 as text. If either side is not a plain number ("", "4.0beta",
    // "ver 1.50"), the answer is false.
    const struct {
        const char* own;
        const char* announced;
        bool newer;
    } cases[] = {{" 3.300 ", "3.2", false}, {" 3.300 ", "3.5", true},   {" 3.300 ", "3.3", false},
                 {" 3.300 ", "3.30", false}, {" 3.300 ", "10", true},   {" 3.300 ", "", false},
                 {" 3.300 ", "4.0beta", false}, {" ver 1.50 ", "9", false}};
    for (const auto& c : cases) EXPECT_EQ(IsNewerVersion(c.own, c.announced), c.newer) << c.own << " " << c.announced;
}

TEST(UpdateFile, DottedPathsReadAttributesAndTexts) {
    const QByteArray xml = "<XMLPackage><count number='3'>text</count><row0 info='a'/><row0 info='b'/></XMLPackage>";
    // A blank attribute asks for the element's text, and of two row0 elements the first counts. An
    // unknown element or attribute must give an empty string, not nullopt.
    const struct {
        const char* path;
        const char* attribute;
        const char* value;
    } cases[] = {{"XMLPackage.count", "number", "3"}, {"XMLPackage.count", "  ", "text"},
                 {"XMLPackage.row0", "info", "a"},    {"XMLPackage.row9", "info", ""},
                 {"Other.count", "number", ""},       {"XMLPackage.count", "missing", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadXmlPath(xml, c.path, c.attribute), QString(c.value)) << c.path << " " << c.attribute;
    // nullopt is kept for input that does not parse, so a caller can tell a broken file from a
    // missing value.
    EXPECT_EQ(ReadXmlPath("<XMLPackage><count>", "XMLPackage.count", ""), std::nullopt) << "not well-formed";
}

TEST(UpdateFile, OnlyAWellFormedFileWithWebAddressesIsRead) {
    const auto good = ParseUpdateFile(updateFile("3.5"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Announced, "3.5");
    // Rows are numbered from 0, so a count of 2 covers row0 and row1. An item may have an empty
    // address.
    EXPECT_EQ(good->Items, (std::vector<TAdInfo>{{"First news", "https://example.org/news"}, {"Second news", ""}}));
    // One bad part rejects the whole file: an unclosed root, another root name, a count or version
    // that is no number, a count of 100000 with no rows behind it, or an address that is not a web
    // page. In the last two files row1 is still fine, yet nothing of them is used.
    const QByteArray bad[] = {"<XMLPackage><count number='1'/>",
                              "<Other><count number='0'/><videoversion number='3'/></Other>",
                              "<XMLPackage><count number='x'/><videoversion number='3'/></XMLPackage>",
                              "<XMLPackage><count number='0'/><videoversion number='new'/></XMLPackage>",
                              "<XMLPackage><count number='100000'/><videoversion number='3'/></XMLPackage>",
                              updateFile("3.5", "javascript:alert(1)"),
                              updateFile("3.5", "file:///etc/passwd")};
    for (const QByteArray& xml : bad) EXPECT_FALSE(ParseUpdateFile(xml)) << xml.constData();
}

TEST_F(UpdateCheck, ANewerVersionOffersTheUpgrade) {
    server.body = updateFile("3.5");
    messages.answer = false;
    showWindow();
    waitForCheck();
    EXPECT_EQ(messages.said, QStringList{"Warning - New Version Available for Download.|Do you want to upgrade to "
                                         "Kolmo PSP Video Converter 3.5 now?"});
    EXPECT_TRUE(window->isVisible()) << "No keeps the program open";
    EXPECT_EQ(window->News().Items.size(), 2u);
    EXPECT_TRUE(opened.isEmpty());

    // The second round uses a new window. With the record emptied, the final count of 1 shows that
    // the upgrade question came and no other message followed it.
    messages.said.clear();
    messages.answer = true;
    showWindow();
    waitForCheck();
    EXPECT_EQ(opened, QStringList{kDownload});
    EXPECT_FALSE(window->isVisible()) << "Yes closes the program without the exit question";
    EXPECT_EQ(messages.said.size(), 1);
}

// Each answer below must leave the news as they were and say nothing.
TEST_F(UpdateCheck, UselessAnswersChangeNothing) {
    // Well-formed and announcing a newer version: only its size is wrong.
    const QByteArray huge = "<XMLPackage><count number='0'/><videoversion number='9'/><pad>" +
                            QByteArray(1024 * 1024, 'x') + "</pad></XMLPackage>";
    // The parser itself accepts this file, so when the window ignores it below, the reason is the
    // length of the answer and not its content.
    ASSERT_TRUE(ParseUpdateFile(huge));
    const struct {
        const char* name;
        QByteArray body;
        int status;
    } cases[] = {{"same version", updateFile(" 3.300"), 200},
                 {"malformed", "<XMLPackage><videoversion number='9'>", 200},
                 {"1 MiB", huge, 200},
                 {"javascript address", updateFile("9", "javascript:alert(1)"), 200},
                 {"file address", updateFile("9", "file:///etc/passwd"), 200},
                 {"server error", updateFile("9"), 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.body = c.body;
        server.status = c.status;
        showWindow();
        // Read from the new window before the answer is waited for, and not taken from
        // BuiltinNews(): the first case is a good file, and the news of the last good file carry
        // over to later windows.
        const std::vector<TAdInfo> before = window->News().Items;
        waitForCheck();
        EXPECT_TRUE(messages.said.isEmpty()) << messages.said.join("\n").toStdString();
        // The file with the same version is valid, so its news are taken over, but 3.300 is not
        // newer than itself and no question follows. The other cases keep what was there.
        EXPECT_EQ(window->News().Items, c.body == updateFile(" 3.300") ? ParseUpdateFile(c.body)->Items : before);
        EXPECT_TRUE(opened.isEmpty());
    }
    // Six cases, one connection each: a refused answer is not asked for again.
    EXPECT_EQ(server.connections, 6);
}

TEST_F(UpdateCheck, AServerThatNeverAnswersIsLeftAfterTheLimit) {
    server.silent = true;
    showWindow(std::chrono::milliseconds(300));
    ASSERT_TRUE(window->UpdateCheck()->Running()) << "the window is up while the check waits";
    bool served = false;
    // A zero timer fires as soon as the event loop runs, so served stays false if the check blocks
    // the loop while it waits.
    QTimer::singleShot(0, window.get(), [&] { served = true; });
    QSignalSpy finished(window->UpdateCheck(), &TUpdateCheck::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(served) << "events kept being served";
    EXPECT_EQ(window->News().Items, BuiltinNews());
    EXPECT_TRUE(messages.said.isEmpty());
    // The one connection proves that the server was reached, so it was the 300 ms limit that ended
    // the check and not a failure to connect.
    EXPECT_EQ(server.connections, 1);
}

TEST_F(UpdateCheck, WithoutAnAddressNothingIsFetched) {
    showWindow(TUpdateCheck::kTimeLimit, false);
    // Gives a check that was started by mistake the chance to run before its absence is tested.
    QApplication::processEvents();
    EXPECT_FALSE(window->UpdateCheck()->Started());
    EXPECT_EQ(window->News().Items, BuiltinNews());
    // Start() must refuse an empty address and schemes other than the web's by returning false,
    // before any connection is made.
    for (const char* address : {"", "file:///etc/hosts", "ftp://127.0.0.1/update.xml", "javascript:alert(1)"})
        EXPECT_FALSE(TUpdateCheck(address, (dir.path() / "cache.xml").c_str()).Start()) << address;
    EXPECT_EQ(server.connections, 0);
}

TEST_F(UpdateCheck, TheLastGoodFileGivesTheNewsWhenTheServerFails) {
    // 3.2 is below the program's 3.300, so the file supplies news without raising the upgrade
    // question.
    server.body = updateFile("3.2");
    showWindow();
    waitForCheck();
    server.status = 404;
    showWindow();
    waitForCheck();
    EXPECT_EQ(window->News().Items.front().AdText, "First news") << "kept from the earlier answer";
    EXPECT_EQ(window->News().Announced, "3.2");
    EXPECT_TRUE(messages.said.isEmpty());
}

TEST_F(UpdateCheck, TheProgressWindowShowsTheNewsAndOpensOnlyWebPages) {
    const TGlobalObject global = Global();
    const QImage none;
    TfrmProgress progress(global, none, nullptr);
    TNews news{{{"Read more", "https://example.org/news"}}, "3.5"};
    // The news are passed by address. The test changes them below without calling SetNews again,
    // and ShowNewsItem must pick up the new state.
    progress.SetNews(&news, [this](const QUrl& url) { opened << url.toString(); });
    progress.ShowNewsItem();
    EXPECT_EQ(progress.mem1->text(), "Read more");
    progress.mem1Click();
    // The page is opened with the program's name and the announced version, 3.5, as its query.
    EXPECT_EQ(opened, QStringList{"https://example.org/news?Kolmo PSP Video Converter 3.5"});

    opened.clear();
    news.Items = {{"A tip without a page", ""}};
    progress.ShowNewsItem();
    progress.mem1Click();
    EXPECT_TRUE(opened.isEmpty());
    news.Items.clear();
    progress.ShowNewsItem();
    EXPECT_TRUE(progress.mem1->text().isEmpty());
    EXPECT_TRUE(progress.mem1->isHidden()) << "no news, no line";
    EXPECT_TRUE(progress.AdUrl().isEmpty());
}
