// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance socket: where it lives, whom it talks to, and what a
// socket planted by another user or left by an ended window does to a start.
// The cases with another user fork a process that drops to "nobody"; they
// need root (the test machines run the suites as root) and skip otherwise.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "gui/shell/SingleInstance.h"
#include "support/MediaMaker.h"

using namespace kolmo;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

bool DropToNobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

// A server of user "nobody" at a path: bound while still root (so it can sit
// in root's private folder, as only a privileged or careless setup allows),
// listening as nobody, so its peers see nobody's uid. It counts every byte
// any connection sends it until it is stopped.
class PlantedServer {
public:
    explicit PlantedServer(const std::string& path) {
        int ready[2], result[2];
        if (::pipe(ready) != 0 || ::pipe(stop_) != 0 || ::pipe(result) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop_[1]);
            ::close(result[0]);
            Serve(path, ready[1], stop_[0], result[1]);
        }
        ::close(ready[1]);
        ::close(stop_[0]);
        ::close(result[1]);
        result_ = result[0];
        char byte = 0;
        started_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~PlantedServer() { Stop(); }

    bool Started() const { return started_; }

    // Stops the server; the bytes it received from anyone.
    long Stop() {
        if (pid_ <= 0) return received_;
        ::close(stop_[1]);
        long total = -1;
        if (::read(result_, &total, sizeof total) == sizeof total) received_ = total;
        ::close(result_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return received_;
    }

private:
    [[noreturn]] static void Serve(const std::string& path, int ready, int stop, int result) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(path);
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        ::chmod(path.c_str(), 0777) == 0 && DropToNobody() && ::listen(fd, 8) == 0;
        const char answer = ok ? 'y' : 'n';
        (void)!::write(ready, &answer, 1);
        long total = 0;
        for (int rounds = 0; ok && rounds < 1000; ++rounds) {  // 20 s at most
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, 20) < 0 || fds[1].revents != 0) break;
            if (fds[0].revents == 0) continue;
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0) continue;
            char buffer[4096];
            pollfd in = {peer, POLLIN, 0};
            ssize_t n = 0;
            while (::poll(&in, 1, 1000) > 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0) total += n;
            ::close(peer);
        }
        (void)!::write(result, &total, sizeof total);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
    int result_ = -1;
    bool started_ = false;
    long received_ = -1;
};

// A private folder to stand for $XDG_RUNTIME_DIR, and a base for the
// fallback folder, both inside one temporary folder.
struct Folders {
    testsupport::TempDir dir;
    fs::path runtime = dir.path() / "runtime";
    fs::path tmp = dir.path() / "tmp";
    fs::path fallback = tmp / ("kolmo-" + std::to_string(::getuid()));
    Folders() {
        fs::create_directories(runtime);
        fs::create_directories(tmp);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
};

struct Received {
    QList<QStringList> lists;
    explicit Received(TSingleInstance& server) {
        QObject::connect(&server, &TSingleInstance::filesReceived, [this](const QStringList& f) { lists << f; });
    }
};

}  // namespace

// The socket's folder: the runtime folder only when it is this user's own and
// closed to others, else a private folder of our own under $TMPDIR, which is
// refused (never repaired or followed) when someone else prepared it.
TEST(SingleInstanceFolder, OnlyAPrivateFolderOfThisUserIsUsed) {
    struct Case {
        const char* name;
        std::function<void(Folders&)> setUp;
        bool runtimeSet;
        enum { Runtime, Fallback, Refused } expected;
        bool needsRoot;
    };
    const Case cases[] = {
        {"private runtime folder", [](Folders&) {}, true, Case::Runtime, false},
        {"no runtime folder", [](Folders&) {}, false, Case::Fallback, false},
        {"runtime folder open to others",
         [](Folders& f) { fs::permissions(f.runtime, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                                          fs::perm_options::replace); },
         true, Case::Fallback, false},
        {"runtime folder is a link",
         [](Folders& f) {
             fs::rename(f.runtime, f.dir.path() / "real");
             fs::create_directory_symlink(f.dir.path() / "real", f.runtime);
         },
         true, Case::Fallback, false},
        {"runtime folder of another user",
         [](Folders& f) { ASSERT_EQ(::chown(f.runtime.c_str(), kNobody, kNobody), 0); }, true, Case::Fallback, true},
        {"fallback made by another user",
         [](Folders& f) {
             fs::create_directory(f.fallback);
             fs::permissions(f.fallback, fs::perms::owner_all, fs::perm_options::replace);
             ASSERT_EQ(::chown(f.fallback.c_str(), kNobody, kNobody), 0);
         },
         false, Case::Refused, true},
        {"fallback is a link to a private folder",
         [](Folders& f) {
             fs::create_directory(f.dir.path() / "elsewhere");
             fs::permissions(f.dir.path() / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(f.dir.path() / "elsewhere", f.fallback);
         },
         false, Case::Refused, false},
        {"fallback open to others",
         [](Folders& f) {
             fs::create_directory(f.fallback);
             fs::permissions(f.fallback, fs::perms::all, fs::perm_options::replace);
         },
         false, Case::Refused, false},
        {"fallback is a file",
         [](Folders& f) { std::ofstream(f.fallback) << "x"; }, false, Case::Refused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::getuid() != 0) continue;
        Folders f;
        c.setUp(f);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeSet ? f.runtime.c_str() : nullptr);
        ScopedEnv tmp("TMPDIR", f.tmp.c_str());
        std::string problem;
        const std::string folder = InstanceFolder(problem);
        const QString name = InstanceName("/home/someone/.config/kolmo");
        switch (c.expected) {
            case Case::Runtime:
                EXPECT_EQ(folder, f.runtime.string());
                break;
            case Case::Fallback: {
                EXPECT_EQ(folder, f.fallback.string());
                struct stat st {};
                ASSERT_EQ(::lstat(f.fallback.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(st.st_mode & 0777, 0700u);
                EXPECT_EQ(st.st_uid, ::getuid());
                break;
            }
            case Case::Refused:
                EXPECT_EQ(folder, "");
                EXPECT_NE(problem.find(f.fallback.string()), std::string::npos) << problem;
                EXPECT_TRUE(name.isEmpty()) << qPrintable(name);
                break;
        }
        if (c.expected != Case::Refused) {
            EXPECT_TRUE(name.startsWith(QString::fromStdString(folder) + "/kolmo-")) << qPrintable(name);
        } else {
            // Without a socket name there is no window to hand to, and no name to take.
            TSingleInstance none(name);
            EXPECT_FALSE(none.HandOver({"/a.mp4"}));
            EXPECT_FALSE(none.Listen());
        }
    }
}

// Another user's server sits where the window's socket goes: the file names
// never reach it, and the start becomes the window, taking the name over.
TEST(SingleInstance, AServerOfAnotherUserGetsNoFileNames) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Folders f;
    ScopedEnv runtime("XDG_RUNTIME_DIR", f.runtime.c_str());
    const QString name = InstanceName("/home/someone/.config/kolmo");
    ASSERT_FALSE(name.isEmpty());
    PlantedServer planted(name.toStdString());
    ASSERT_TRUE(planted.Started());

    TSingleInstance start(name), later(name);
    EXPECT_FALSE(start.HandOver({"/videos/secret.mp4"})) << "another user's server is no window of ours";
    ASSERT_TRUE(start.Listen()) << "the start becomes the window";
    Received received(start);
    ASSERT_TRUE(later.HandOver({"/videos/b.mp4"}));
    EXPECT_TRUE(WaitUntil([&] { return received.lists.size() == 1; }, 5000));
    EXPECT_EQ(planted.Stop(), 0) << "not a byte went to the other user's server";
    ASSERT_EQ(received.lists.size(), 1);
    EXPECT_EQ(received.lists[0], QStringList{"/videos/b.mp4"});
}

// A program of another user that reaches the socket (a folder opened by
// mistake) adds nothing to the window; this user's starts still do.
TEST(SingleInstance, TheWindowIgnoresAnotherUsersClient) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Folders f;
    ScopedEnv runtime("XDG_RUNTIME_DIR", f.runtime.c_str());
    const QString name = InstanceName("/home/someone/.config/kolmo");
    TSingleInstance window(name);
    ASSERT_TRUE(window.Listen());
    Received received(window);
    for (const fs::path& folder : {f.dir.path(), f.runtime})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    ASSERT_EQ(::chmod(name.toLocal8Bit().constData(), 0777), 0);

    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << QStringList{"/evil/a.mp4"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const sockaddr_un address = Address(name.toStdString());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool sent = DropToNobody() &&
                          ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          ::write(fd, message.constData(), message.size()) == message.size();
        ::close(fd);
        ::_exit(sent ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's client reached the socket";
    TSingleInstance mine(name);
    ASSERT_TRUE(mine.HandOver({"/videos/mine.mp4"}));
    EXPECT_TRUE(WaitUntil([&] { return !received.lists.isEmpty(); }, 5000));
    WaitUntil([] { return false; }, 300);  // time for anything else to arrive
    ASSERT_EQ(received.lists.size(), 1) << "only this user's files arrive";
    EXPECT_EQ(received.lists[0], QStringList{"/videos/mine.mp4"});
}

// What is at the socket's path when no window answers: a dead window's
// socket is replaced, anything else is left alone and the window runs on its own.
TEST(SingleInstance, AStaleSocketIsReplacedAndNothingElse) {
    Folders f;
    ScopedEnv runtime("XDG_RUNTIME_DIR", f.runtime.c_str());
    const QString name = InstanceName("/home/someone/.config/kolmo");
    const std::string path = name.toStdString();
    {  // bound, never listening, closed: what a killed window leaves
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    {
        TSingleInstance start(name), later(name);
        EXPECT_FALSE(start.HandOver({"/a.mp4"}));
        ASSERT_TRUE(start.Listen());
        Received received(start);
        ASSERT_TRUE(later.HandOver({"/b.mp4"}));
        EXPECT_TRUE(WaitUntil([&] { return received.lists.size() == 1; }, 5000));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a window that closes removes its socket";

    std::ofstream(path) << "not a socket";
    TSingleInstance start(name);
    EXPECT_FALSE(start.HandOver({"/a.mp4"}));
    EXPECT_FALSE(start.Listen());
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a socket") << "a file that is no socket is never removed";
}

// The real program started with a file while another user's server holds
// the name: it opens its window (and stays) instead of handing the file over
// and ending with 0.
TEST(SingleInstance, TheProgramOpensItsWindowPastAPlantedSocket) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Folders f;
    const fs::path config = f.dir.path() / "config";
    fs::create_directories(config);
    ScopedEnv runtime("XDG_RUNTIME_DIR", f.runtime.c_str());
    const QString name = InstanceName(QString::fromStdString(config.string()));
    PlantedServer planted(name.toStdString());
    ASSERT_TRUE(planted.Started());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(f.runtime.string()));
    env.insert("KOLMO_CONFIG_DIR", QString::fromStdString(config.string()));
    env.insert("HOME", QString::fromStdString(f.dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(KOLMO_DESKTOP_PROGRAM, {"/videos/secret.mp4"});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The program's own socket replaces the planted one; then it answers as this user.
    struct stat planted_at {};
    ASSERT_EQ(::lstat(name.toLocal8Bit().constData(), &planted_at), 0);
    const auto replaced = [&] {
        struct stat now {};
        return ::lstat(name.toLocal8Bit().constData(), &now) == 0 && now.st_ino != planted_at.st_ino;
    };
    TSingleInstance probe(name);
    const bool listening = WaitUntil([&] { return program.state() != QProcess::Running || replaced(); }, 30000) &&
                           program.state() == QProcess::Running && probe.HandOver({});
    const bool running = program.state() == QProcess::Running;
    program.terminate();
    program.waitForFinished(10000);
    EXPECT_TRUE(listening && running) << "the program ended with " << program.exitCode() << " instead of opening";
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM) << "it was still the window when it was stopped";
    EXPECT_EQ(planted.Stop(), 0) << "the file name went to another user's server";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
