// SPDX-License-Identifier: MIT
// The one place that chooses the sound server.
#include "ServerChoice.h"

#include "CycleTimeline.h"
#include "PipeWireServer.h"
#include "PulseServer.h"
#include "StreamTimeline.h"

namespace pendulix {

namespace {

// A server, its timeline, and how the server's thread starts for it.
template <typename Server, typename Timeline> class Backend : public ISoundBackend {
public:
    Backend(ISoundSource& source, FrameMap& map, const Doorbell& doorbell)
        : doorbell_(doorbell), timeline_(server_, source, map) {}
    ~Backend() override { Stop(); }

    bool Start() override { return server_.Start(timeline_, doorbell_); }
    void Stop() override { server_.Stop(); }
    OutputFigures Snapshot() const override { return timeline_.Snapshot(); }

private:
    const Doorbell& doorbell_;
    Server server_;
    Timeline timeline_;
};

} // namespace

std::unique_ptr<ISoundBackend> ChooseServer(ISoundSource& source, FrameMap& map,
                                            const Doorbell& doorbell) {
    if (PipeWireServer::PlaysSound())
        return std::make_unique<Backend<PipeWireServer, CycleTimeline>>(source, map, doorbell);
    return std::make_unique<Backend<PulseServer, StreamTimeline>>(source, map, doorbell);
}

} // namespace pendulix
