// SPDX-License-Identifier: GPL-2.0-or-later
// The single process-wide logger. Every message of the engines, the probe, the
// player and the media libraries passes through it, is filtered by level and
// handed to one event, optionally on the main thread.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kolmo {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// The media libraries' numeric levels: (level - 1) * 8, so llQuiet is -8 and
// llDebug 48; numbers below -8 read as llQuiet, 48 and above as llDebug.
int LogLevelToNumber(TLogLevel level);
TLogLevel NumberToLogLevel(int number);

struct TLogInfo {
    const void* Sender = nullptr;
    std::uint32_t ThreadID = 0;
    TLogLevel LogLevel = llInfo;
    std::string Msg;
};

using TLogEvent = std::function<void(const TLogInfo&)>;

// Takes the messages one thread logs while it is that thread's sink (see
// TFFLogger::ThreadSinkScope), on that thread, whether or not an OnLog
// handler is set: a conversion's own log file.
class TLogSink {
public:
    virtual ~TLogSink() = default;
    virtual void Write(TLogLevel level, const std::string& msg) = 0;
};

// The calling thread's id as the logger reports it.
std::uint32_t CurrentThreadId();

class TFFLogger {
public:
    // Only one logger may exist; a second one throws std::logic_error.
    TFFLogger();
    ~TFFLogger();
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    // The process-wide logger; made on first use when the application placed none.
    static TFFLogger& Logger();

    TLogLevel LogLevel() const { return level_.load(); }
    void SetLogLevel(TLogLevel level);
    // "quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"
    // (any case) or a decimal library level. Throws std::invalid_argument for
    // text that is neither.
    void SetLogLevelByName(const std::string& name);

    // Off by default: the log handler runs on the thread that logs. On, a
    // worker waits until the main thread has run it (MainThread::Call); no
    // program of this project turns it on.
    bool TriggerEventInMainThread() const { return inMainThread_.load(); }
    void SetTriggerEventInMainThread(bool on) { inMainThread_.store(on); }

    void SetOnLog(TLogEvent handler);
    bool HasOnLog() const;

    void Log(const void* sender, TLogLevel level, const std::string& msg);
    void LogFmt(const void* sender, TLogLevel level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));

    // True when a message of this level would be delivered.
    bool Passes(TLogLevel level) const;

    // Routes the media libraries' log output into this logger and pushes the level.
    void InstallLibraryCallback();
    // Hands the current level to the media libraries.
    void PushLevel();

    // The library log callback (public for tests that feed it directly).
    static void LibraryCallback(void* context, int level, const char* fmt, va_list args);

    // While one lives, the calling thread never waits for the main thread in
    // the logger: what it logs for the main thread is queued there and
    // delivered, in order, the next time the main thread serves hand-overs.
    // For threads that must not be held up, such as the sound device's
    // callback (a main thread closing the device waits for that callback).
    // While one lives, what the calling thread logs at a level that passes
    // also goes to the sink (none: to no sink). Scopes nest.
    class ThreadSinkScope {
    public:
        explicit ThreadSinkScope(TLogSink* sink);
        ~ThreadSinkScope();
        ThreadSinkScope(const ThreadSinkScope&) = delete;
        ThreadSinkScope& operator=(const ThreadSinkScope&) = delete;

    private:
        TLogSink* previous_;
    };

    class NoWaitScope {
    public:
        NoWaitScope();
        ~NoWaitScope();
        NoWaitScope(const NoWaitScope&) = delete;
        NoWaitScope& operator=(const NoWaitScope&) = delete;

    private:
        bool previous_;
    };

private:
    void Deliver(const void* sender, std::uint32_t threadId, TLogLevel level, std::string msg);

    std::atomic<TLogLevel> level_{llInfo};
    std::atomic<bool> inMainThread_{false};
    mutable std::mutex handlerLock_;
    TLogEvent onLog_;
    // Serialises handlers that run on the logging threads themselves.
    std::recursive_mutex deliveryLock_;
};

// Shorthands for the engine's own messages.
inline void Log(const void* sender, TLogLevel level, const std::string& msg) {
    TFFLogger::Logger().Log(sender, level, msg);
}

}  // namespace kolmo
