// SPDX-License-Identifier: MIT
#include "SoundOutput.h"

#include "SoundMessages.h"
#include "StreamTimeline.h"

#include <chrono>

namespace pendulix {

// Finds and starts a backend on a helper thread, then shares it with Snapshot and Stop through
// backend_ under mutex_. Stop sets stopped_, which nothing clears, so a later Start does nothing.
double SoundOutput::LeadFrames() {
    return StreamTimeline::LeadFrames();
}

namespace {
// A sound thread refused (for want of memory or threads) is tried again this
// often: the program plays as soon as one can be made.
constexpr auto kThreadRetry = std::chrono::seconds(1);
} // namespace

void SoundOutput::Start() {
    std::lock_guard lock(mutex_);
    if (choosing_.joinable() || backend_ || stopped_)
        return;
    choosing_ = std::thread([this] {
        bool told = false;
        std::unique_lock guard(mutex_);
        while (!stopped_) {
            // Choosing may wait for a server's answer; with the lock held, Snapshot and Stop would
            // wait too.
            guard.unlock();
            std::unique_ptr<ISoundBackend> backend = ChooseServer(source_, map_, doorbell_);
            guard.lock();
            if (stopped_)
                return;
            if (backend->Start()) {
                backend_ = std::move(backend);
                return;
            }
            if (!told)
                SoundMessages::Say(SoundMessage::NoServer, "no sound thread could be started");
            told = true;
            guard.unlock();
            backend.reset();
            guard.lock();
            // The predicate also catches a Stop that came while the lock was released, so its
            // notification cannot be missed.
            stopping_.wait_for(guard, kThreadRetry, [this] { return stopped_; });
        }
    });
}

void SoundOutput::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    // Joined without the lock, which the thread needs to see stopped_; after this backend_ can no
    // longer be set.
    if (choosing_.joinable())
        choosing_.join();
    std::unique_ptr<ISoundBackend> backend;
    {
        std::lock_guard lock(mutex_);
        // Moved out so that Snapshot gets empty figures instead of waiting while the backend
        // stops; a second Stop, as from the destructor, finds none.
        backend = std::move(backend_);
    }
    if (backend)
        backend->Stop();
}

SoundOutput::Figures SoundOutput::Snapshot() const {
    std::lock_guard lock(mutex_);
    return backend_ ? backend_->Snapshot() : Figures{};
}

} // namespace pendulix
