// SPDX-License-Identifier: GPL-2.0-or-later
// The player's control thread: the requests the application makes (open,
// stop, pause, resume) carried out in turn, so that the application's thread
// never waits for a file to open or a picture to be ready. An open's outcome
// is kept in a slot and handed to OnOpened by the event thread.
#include <exception>

#include "player/CustomPlayer.h"
#include "player/PlaySession.h"
#include "services/FFmpegLogger.h"
#include "services/MainThread.h"

namespace kolmo {

std::uint64_t TCustomPlayer::BeginOpen(const std::string& fileName, VideoSurface* surface) {
    std::uint64_t ticket;
    {
        std::lock_guard<std::recursive_mutex> delivering(deliveryLock_);
        ticket = ++ticket_;
        openTicket_.store(ticket);
    }
    startEventThread();
    request(ControlRequest{ControlRequest::Open, ticket, fileName, surface});
    return ticket;
}

// The file before is stopped first, and its events up to psStop delivered,
// as a caller that waits may expect.
bool TCustomPlayer::Open(const std::string& fileName, VideoSurface* surface) {
    Stop(true);
    const std::uint64_t ticket = BeginOpen(fileName, surface);
    const auto known = [&] { return lastOutcomeTicket_ >= ticket; };
    std::unique_lock<std::mutex> guard(outcomeLock_);
    if (handsOver()) {
        guard.unlock();
        MainThread::WaitServing([&] {
            std::lock_guard<std::mutex> again(outcomeLock_);
            return known();
        });
        guard.lock();
    } else {
        outcomeKnown_.wait(guard, known);
    }
    return lastOutcomeTicket_ == ticket && lastOpened_;
}

void TCustomPlayer::Pause() { request(ControlRequest{ControlRequest::Pause, ticket_.load(), {}, nullptr}); }

void TCustomPlayer::Resume() { request(ControlRequest{ControlRequest::Resume, ticket_.load(), {}, nullptr}); }

void TCustomPlayer::Settle() {
    if (handsOver()) {
        MainThread::WaitServing([this] { return Idle(); });
        return;
    }
    std::unique_lock<std::mutex> guard(controlLock_);
    controlIdle_.wait(guard, [this] { return requests_.empty() && !controlBusy_; });
}

// Events handed to the main thread wait for it: a wait there serves them.
bool TCustomPlayer::handsOver() const { return triggerInMainThread_.load() && MainThread::IsMainThread(); }

bool TCustomPlayer::Idle() const {
    std::lock_guard<std::mutex> guard(controlLock_);
    return requests_.empty() && !controlBusy_;
}

void TCustomPlayer::request(ControlRequest r) {
    std::lock_guard<std::mutex> guard(controlLock_);
    if (!controlThread_.joinable()) {
        controlQuit_ = false;
        controlThread_ = std::thread([this] { controlThread(); });
    }
    requests_.push_back(std::move(r));
    controlWake_.notify_all();
}

void TCustomPlayer::controlThread() {
    for (;;) {
        ControlRequest r;
        {
            std::unique_lock<std::mutex> guard(controlLock_);
            controlWake_.wait(guard, [this] { return controlQuit_ || !requests_.empty(); });
            if (requests_.empty()) return;
            r = std::move(requests_.front());
            requests_.pop_front();
            controlBusy_ = true;
        }
        try {
            carryOut(r);
        } catch (const std::exception& e) {
            Log(this, llError, e.what());
        }
        std::lock_guard<std::mutex> guard(controlLock_);
        controlBusy_ = false;
        if (requests_.empty()) controlIdle_.notify_all();
    }
}

void TCustomPlayer::carryOut(const ControlRequest& r) {
    switch (r.What) {
        case ControlRequest::Open: {
            // Out of date already: nothing is opened, and nobody is told.
            // Every open has an outcome, so that Open always ends.
            TOpenOutcome outcome;
            outcome.Ticket = r.Ticket;
            try {
                if (!superseded(r.Ticket)) outcome = openNow(r);
            } catch (const std::exception& e) {
                outcome.Error = e.what();
                Log(this, llError, e.what());
            }
            publishOutcome(std::move(outcome));
            break;
        }
        case ControlRequest::Stop:
            stopNow();
            break;
        case ControlRequest::Pause:
        case ControlRequest::Resume:
            if (!superseded(r.Ticket)) togglePause(r.What == ControlRequest::Pause);
            break;
        case ControlRequest::Seek:
            if (!superseded(r.Ticket)) seekNow(r.Flags, false, r.Position);
            break;
        case ControlRequest::SeekBy:
            if (!superseded(r.Ticket)) seekByNow(r.Flags, false, r.Increment);
            break;
    }
}

void TCustomPlayer::togglePause(bool pause) {
    auto s = session();
    if (!s || s->Paused() == pause) return;
    s->TogglePause();
    setState(pause ? psPause : psResume);
}

void TCustomPlayer::publishOutcome(TOpenOutcome outcome) {
    {
        std::lock_guard<std::mutex> guard(outcomeLock_);
        lastOutcomeTicket_ = outcome.Ticket;
        lastOpened_ = outcome.Opened;
        undelivered_ = std::move(outcome);
    }
    outcomeKnown_.notify_all();
    notifications_.Post(TNotification{nkOpened, 0, 0, 0});
}

// On the event thread: an outcome is handed over only while its open is
// the newest request made (no open or stop since).
void TCustomPlayer::deliverOutcome() {
    std::optional<TOpenOutcome> outcome;
    {
        std::lock_guard<std::mutex> guard(outcomeLock_);
        outcome.swap(undelivered_);
    }
    if (!outcome) return;
    deliver([this, &outcome] {
        TOpenedEvent handler;
        {
            std::lock_guard<std::mutex> guard(handlersLock_);
            handler = onOpened_;
        }
        if (handler && !superseded(outcome->Ticket)) handler(this, *outcome);
    });
}

void TCustomPlayer::startEventThread() {
    if (eventThread_.joinable()) return;
    eventThreadDone_.Reset();
    eventThread_ = std::thread([this] { eventThread(); });
}

void TCustomPlayer::endControlThread() {
    {
        std::lock_guard<std::mutex> guard(controlLock_);
        controlQuit_ = true;
        controlWake_.notify_all();
    }
    if (controlThread_.joinable()) controlThread_.join();
}

}  // namespace kolmo
