// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/PlayerRelay.h"

#include <QMetaObject>

namespace kolmo {

// Tags player events with the file number current when they arise and passes them to the context's
// thread. A position goes through latest_, where a newer one replaces it if still undelivered,
// while an end gets a queued call of its own. Both compare the number again on delivery.
TPlayerRelay::TPlayerRelay(QObject* context, std::function<void(std::int64_t)> position, std::function<void()> ended)
    : context_(context),
      position_(std::move(position)),
      ended_(std::move(ended)),
      latest_(context, [this](const TAt& at) {
          if (at.File == file_) position_(at.Pts);
      }) {}

void TPlayerRelay::Bind(TCustomPlayer& player) {
    player.SetOnPosition([this](TCustomPlayer*, std::int64_t pts) { latest_.Post({file_.load(), pts}); });
    player.SetOnState([this](TCustomPlayer*, TPlayState state) {
        if (state != psEnd) return;
        // The number is captured now, on the player's thread: an end queued under file 3 is
        // dropped if NextFile has made it 4 before the call runs.
        QMetaObject::invokeMethod(
            context_, [this, file = file_.load()] { if (file == file_) ended_(); }, Qt::QueuedConnection);
    });
}

}  // namespace kolmo
