// SPDX-License-Identifier: MIT
#include "SoundOutput.h"

#include "SoundMessages.h"
#include "StreamTimeline.h"

namespace pendulix {

double SoundOutput::LeadFrames() {
    return StreamTimeline::LeadFrames();
}

void SoundOutput::Start() {
    std::lock_guard lock(mutex_);
    if (choosing_.joinable() || backend_ || stopped_)
        return;
    choosing_ = std::thread([this] {
        std::unique_ptr<ISoundBackend> backend = ChooseServer(source_, map_, doorbell_);
        std::lock_guard chosen(mutex_);
        if (stopped_)
            return;
        if (!backend->Start()) {
            SoundMessages::Say(SoundMessage::NoServer, "no sound thread could be started");
            return;
        }
        backend_ = std::move(backend);
    });
}

void SoundOutput::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    if (choosing_.joinable())
        choosing_.join();
    std::unique_ptr<ISoundBackend> backend;
    {
        std::lock_guard lock(mutex_);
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
