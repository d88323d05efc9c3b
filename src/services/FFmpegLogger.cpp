// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/FFmpegLogger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <strings.h>

#include "services/MainThread.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kolmo {

namespace {

// Carries log messages from the program and from the media libraries to a per-thread sink and to
// one handler. Log and LogFmt filter by the logger's level, while LibraryCallback filters by
// g_libraryLevel and first joins text fragments into lines; both ways end in Deliver, which picks
// the thread the handler runs on. PushLevel keeps the two levels in step. The sink, the no-wait
// mark and the unfinished line are thread-local and need no lock.
std::atomic<TFFLogger*> g_instance{nullptr};
std::unique_ptr<TFFLogger> g_ownerless;  // the logger made on first use
std::mutex g_instanceLock;
// The level handed to the media libraries; their callback filters by it.
std::atomic<int> g_libraryLevel{32};

// Text of a library line not yet ended by a line feed, per thread.
thread_local std::string t_pending;
// The thread is inside a NoWaitScope.
thread_local bool t_noWait = false;
// The calling thread's sink (ThreadSinkScope).
thread_local TLogSink* t_sink = nullptr;

void writeToThreadSink(TLogLevel level, const std::string& msg) {
    if (t_sink) t_sink->Write(level, msg);
}

}  // namespace

int LogLevelToNumber(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

TLogLevel NumberToLogLevel(int number) {
    // The division drops the remainder: 24 gives 24 / 8 + 1 = 4, llWarning, and so does 30.
    // Everything from -7 to 7 becomes llPanic.
    if (number < -8) return llQuiet;
    if (number >= 48) return llDebug;
    return static_cast<TLogLevel>(number / 8 + 1);
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

TFFLogger::TFFLogger() {
    TFFLogger* expected = nullptr;
    if (!g_instance.compare_exchange_strong(expected, this))
        throw std::logic_error("Allow creating only one instance of TFFLogger.");
    // Takes over the level last pushed, so a logger that replaces another goes on with its level;
    // at first 32 gives llInfo.
    level_ = NumberToLogLevel(g_libraryLevel.load());
}

TFFLogger::~TFFLogger() {
    TFFLogger* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

TFFLogger& TFFLogger::Logger() {
    if (TFFLogger* l = g_instance.load()) return *l;
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Looks again under the lock, as another thread may have made the logger since the first look.
    // The constructor itself registers it in g_instance.
    if (TFFLogger* l = g_instance.load()) return *l;
    g_ownerless = std::make_unique<TFFLogger>();
    return *g_ownerless;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
    if (level_.exchange(level) != level) PushLevel();
}

void TFFLogger::SetLogLevelByName(const std::string& name) {
    static const struct {
        const char* name;
        int number;
    } names[] = {{"quiet", -8},   {"panic", 0}, {"fatal", 8},    {"error", 16},
                 {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
    for (const auto& n : names) {
        if (strcasecmp(name.c_str(), n.name) == 0) {
            SetLogLevel(NumberToLogLevel(n.number));
            return;
        }
    }
    std::size_t used = 0;
    int number = std::stoi(name, &used, 10);  // throws std::invalid_argument
    // stoi stops at the first character that is no digit: "24x" uses 2 of 3 characters and is
    // refused.
    if (used != name.size()) throw std::invalid_argument("'" + name + "' is not a valid integer value");
    SetLogLevel(NumberToLogLevel(number));
}

void TFFLogger::SetOnLog(TLogEvent handler) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    onLog_ = std::move(handler);
}

bool TFFLogger::HasOnLog() const {
    std::lock_guard<std::mutex> guard(handlerLock_);
    return static_cast<bool>(onLog_);
}

bool TFFLogger::Passes(TLogLevel level) const {
    TLogLevel current = level_.load();
    // llVerbose passes at every level but llQuiet: at llError a verbose message is let through
    // while an llInfo one is not.
    return level <= current || (level == llVerbose && current != llQuiet);
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& msg) {
    if (!Passes(level)) return;
    writeToThreadSink(level, msg);
    if (!HasOnLog()) return;
    Deliver(sender, CurrentThreadId(), level, msg);
}

void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* fmt, ...) {
    // Leaves before formatting when nobody would receive the text. Longer messages are cut to 2047
    // characters.
    if (!Passes(level) || (!HasOnLog() && !t_sink)) return;
    va_list args;
    va_start(args, fmt);
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    writeToThreadSink(level, buf);
    if (HasOnLog()) Deliver(sender, CurrentThreadId(), level, buf);
}

void TFFLogger::Deliver(const void* sender, std::uint32_t threadId, TLogLevel level,
                        std::string msg) {
    // The handler is copied and then run without handlerLock_, so it may log or call SetOnLog
    // itself without a deadlock.
    TLogEvent handler;
    {
        std::lock_guard<std::mutex> guard(handlerLock_);
        handler = onLog_;
    }
    if (!handler) return;
    TLogInfo info{sender, threadId, level, std::move(msg)};
    // No lock is held while waiting for the main thread: the main thread may
    // itself be logging, and would otherwise wait for us forever.
    if (TriggerEventInMainThread() && MainThread::IsInstalled() && !MainThread::IsMainThread()) {
        // A posted call runs after this method has returned, so it holds copies; the waiting call
        // can use references to the locals.
        if (t_noWait)
            MainThread::Post([handler, info] { handler(info); });
        else
            MainThread::Call([&] { handler(info); });
        return;
    }
    // Recursive, so a handler that logs on its own thread gets back in here.
    std::lock_guard<std::recursive_mutex> guard(deliveryLock_);
    handler(info);
}

TFFLogger::ThreadSinkScope::ThreadSinkScope(TLogSink* sink) : previous_(t_sink) { t_sink = sink; }

TFFLogger::ThreadSinkScope::~ThreadSinkScope() { t_sink = previous_; }

TFFLogger::NoWaitScope::NoWaitScope() : previous_(t_noWait) { t_noWait = true; }

TFFLogger::NoWaitScope::~NoWaitScope() { t_noWait = previous_; }

void TFFLogger::PushLevel() {
    g_libraryLevel = LogLevelToNumber(level_.load());
    av_log_set_level(g_libraryLevel.load());
}

void TFFLogger::InstallLibraryCallback() {
    av_log_set_callback(&TFFLogger::LibraryCallback);
    PushLevel();
}

// A line may arrive in several calls: "foo" and then "bar\n" give one message ending in "foobar".
// The prefix is added only when no text is pending, and the message takes the level of the call
// that ended the line.
void TFFLogger::LibraryCallback(void* context, int level, const char* fmt, va_list args) {
    if (level > g_libraryLevel.load()) return;

    char text[2048] = {};
    std::vsnprintf(text, sizeof text, fmt, args);

    if (t_pending.empty()) {
        if (context) {
            // A context given to the libraries' log begins with a pointer to its AVClass.
            const AVClass* cls = *static_cast<AVClass**>(context);
            char prefix[256];
            std::snprintf(prefix, sizeof prefix, "[%s @ %p]",
                          cls && cls->item_name ? cls->item_name(context) : "?", context);
            t_pending = prefix;
        }
        t_pending += text;
    } else {
        t_pending += text;
    }

    TFFLogger& logger = Logger();
    std::string::size_type lf;
    while ((lf = t_pending.find('\n')) != std::string::npos) {
        std::string line = t_pending.substr(0, lf);
        // Removed before delivery, so a handler that makes a library log on this thread does not
        // meet the same line again.
        t_pending.erase(0, lf + 1);
        writeToThreadSink(NumberToLogLevel(level), line);
        if (logger.HasOnLog())
            logger.Deliver(&logger, CurrentThreadId(), NumberToLogLevel(level), std::move(line));
    }
}

}  // namespace kolmo
