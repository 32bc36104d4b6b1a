// SPDX-License-Identifier: MIT
#include "CycleTimeline.h"

#include "TimelineTimes.h"
#include "platform/machine/SampleRate.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/render/SoundSource.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pendulix {

namespace {

using namespace timeline;

// The latency the stream asks of the graph. While stopped a click must be
// heard at once: 256 frames (5.3 ms) a cycle. While a timer runs nothing
// sounds on a click: 2048 frames (42.7 ms, the longest cycle PipeWire runs by
// default), a twelfth of the wake-ups, in the program and the server. The
// graph runs at the largest power of two not above the least latency its
// streams ask for; the cycles' own length says which it is.
constexpr std::int64_t kClickLatency = 256;
constexpr std::int64_t kRunLatency = 2048;

// A cycle heard later than the one before it lets it be, by more than a
// cycle and this, follows time the graph lost (it hung, or missed cycles):
// what fell due meanwhile goes unheard. One heard as much sooner draws the
// frame map afresh.
constexpr double kGapMs = 2;

// The graph takes up a new latency a round trip and a cycle after it is
// asked. A stream made active sooner is asked for its frames while the
// graph still runs the old cycle, and the change, made under it, leaves
// frames of it ahead of the graph's cycle (measured from 256 frames to 2048:
// 1792, 37 ms, for as long as it plays). Woken 5 ms after the change or
// later, none were kept.
constexpr auto kTakenUpAfter = std::chrono::milliseconds(10);
// How often a playing stream looks at rest, shape and stall. (Not with
// every cycle: a cycle may be asked for on the graph's own thread, which
// must not wait for the server.)
constexpr auto kCheckEvery = std::chrono::milliseconds(250);

} // namespace

CycleTimeline::CycleTimeline(ICycleServer& server, ISoundSource& source, FrameMap& map,
                             NowFunction now)
    : server_(server), source_(source), map_(map),
      now_(now ? std::move(now) : NowFunction(&Steady::now)), retry_(kFirstRetry) {
    figures_.pulls = true;
}

template <typename F> void CycleTimeline::Update(F change) {
    std::lock_guard lock(figuresMutex_);
    change(figures_);
}

CycleTimeline::Figures CycleTimeline::Snapshot() const {
    std::lock_guard lock(figuresMutex_);
    return figures_;
}

double CycleTimeline::Heard() const {
    return map_.FrameAt(now_());
}

void CycleTimeline::Arm(Steady::duration after) {
    server_.ArmTimer(std::max<Steady::duration>(after, Steady::duration::zero()));
}

// --- the leads -------------------------------------------------------------

std::int64_t CycleTimeline::ShapeLatency(bool run) const {
    return run ? kRunLatency : kClickLatency;
}

namespace {
// The cycle the graph runs for a stream that asks for this latency.
double CycleOfMs(std::int64_t latency) {
    return MsOf(static_cast<std::int64_t>(std::bit_floor(static_cast<std::uint64_t>(latency))));
}
} // namespace

// The cycle the graph runs: as the last one asked, or, before any, the one
// the stream's latency asks for.
double CycleTimeline::CycleMs() const {
    return cycleFrames_ > 0 ? MsOf(cycleFrames_) : CycleOfMs(ShapeLatency(runShape_));
}

// How long after the server's report the first frame of a cycle is heard:
// the device's delay and what the graph keeps ahead, as the last cycle
// showed them.
double CycleTimeline::DelayMs() const {
    return based_ ? std::max(0.0, delayMs_) : 0;
}

// How far behind its stamp a write made now sounds: the next cycle takes it,
// up to a cycle from now, and it is heard the cycle's delay after that.
double CycleTimeline::LeadMs() const {
    return CycleMs() + DelayMs() + kWriteMs;
}

// How far ahead of its frame a tick must write: as a write made now, at the
// cycle a run plays at, and a margin for a thread held up on a busy machine.
// Until the run's own cycles have been seen, as it will play: a graph that
// goes to a longer cycle keeps the difference ahead of it (FollowShape), from
// a click's cycle at the most, should the graph take the change up only
// after the stream wakes (a server slow to answer). (Told to the timer as a
// run starts, before the stream has changed its cycle: a lead by the run's
// cycle alone came too late for the first beat, 15 ms, in one run of three
// on two cores.)
double CycleTimeline::TickLeadMs() const {
    if (runShape_ && state_ == State::Playing && settled_)
        return LeadMs() + kRunMarginMs;
    const double run = CycleOfMs(ShapeLatency(true));
    const double kept = run - CycleOfMs(ShapeLatency(false));
    return run + DelayMs() + kept + kWriteMs + kRunMarginMs;
}

void CycleTimeline::SetLead() {
    const double lead = LeadMs();
    const double tick = TickLeadMs();
    if (lead == toldLeadMs_ && tick == toldTickLeadMs_)
        return;
    source_.SetLead(static_cast<double>(FramesOf(lead)));
    source_.SetTickLead(static_cast<double>(FramesOf(tick)));
    toldLeadMs_ = lead;
    toldTickLeadMs_ = tick;
    Update([lead, tick](Figures& f) {
        f.leadMs = lead;
        f.tickLeadMs = tick;
    });
}

// --- the stream's latency --------------------------------------------------

// Whether the speaker rests and the listener has heard its last tone end,
// with room for a frame map that runs ahead of the graph by what it keeps
// ahead of its cycle unseen (up to a run's cycle less a click's) and a run's
// cycle: a stream made inactive drops what the graph still holds of it, and
// a run's last beat was cut short after the server came back (17 to 21 ms
// of it heard, in four of some twenty runs) where the stream rested as it
// went back to a click's latency.
bool CycleTimeline::SpeakerResting() const {
    const std::optional<std::int64_t> from = source_.RestsFrom();
    const double room = 2 * CycleOfMs(ShapeLatency(true));
    return from && Heard() >= static_cast<double>(*from + FramesOf(room));
}

// The lead follows the server while nothing sounds or waits to; a run's
// shape and lead are chosen as it starts and held until it ends.
void CycleTimeline::FollowLead() {
    const bool run = source_.KeepsTime();
    if (!run)
        leadHeld_ = false;
    if (leadHeld_)
        return;
    leadHeld_ = run;
    const bool reshaped = FollowShape(run);
    if (reshaped || source_.Quiet())
        SetLead();
}

// The latency follows what can sound: a run's as a timer starts, a click's
// after it, once its last tone has been heard. It is changed while the
// stream rests, as it does after nothing has sounded for a while: an active
// stream is made to rest for it, once the speaker rests (a run starts a
// whole interval before its first beat; a run's last tone is let end), and
// plays again where something waits to sound once the graph has taken the
// change up (kTakenUpAfter): a graph that changes its cycle under an active
// stream keeps frames of it ahead of its cycle (measured going from 256
// frames to 2048: it asks for 2048 in the last short cycle, plays 256 of
// them and keeps the rest ahead, 37 ms, for as long as the stream plays),
// and every sound of the run would be decided that much sooner. A run that
// starts while a tone sounds keeps the click's latency to its end. True when
// the latency changed.
bool CycleTimeline::FollowShape(bool run) {
    if (run == runShape_)
        return false;
    const bool open = state_ == State::Starting || state_ == State::Playing ||
                      state_ == State::Resting || state_ == State::Stalled;
    if (!open || (state_ == State::Playing && !SpeakerResting()))
        return false;
    const bool active = state_ != State::Resting;
    if (active && !Call(server_.SetActive(false)))
        return false;
    if (!Call(server_.SetLatency(ShapeLatency(run))))
        return false;
    runShape_ = run;
    cycleFrames_ = 0;
    based_ = false;
    state_ = State::Resting;
    Update([run](Figures& f) {
        ++f.reshapes;
        f.runShape = run;
    });
    wakePending_ = active || run;
    if (wakePending_)
        Arm(kTakenUpAfter);
    return true;
}

// --- the cycles ------------------------------------------------------------

// The stream plays from the frame heard at heardAt, after a start or a gap:
// what fell due before that goes unheard.
void CycleTimeline::Base(Steady::time_point heardAt, bool gap) {
    // The cycle's first frame is the one heard at heardAt, even where the
    // writes have been taken without sound beyond it (forgotten_): the
    // frames up to there are silence in the cycle, and every frame is still
    // heard at its own time. (The first cycle in time of a graph that
    // caught up after a hang is reported up to a cycle before now, and the
    // writes may have been taken through now meanwhile: a map drawn from
    // forgotten_ at heardAt put a run's beats after it up to a cycle early,
    // and beats due that much sooner than their ticks were woken for came
    // late.)
    next_ = static_cast<std::int64_t>(std::ceil(map_.FrameAt(heardAt)));
    const std::int64_t from = std::max(next_, forgotten_);
    // A run's beat for a frame before it came too late to be heard there:
    // it goes unheard rather than late into the next. A click waits for the
    // stream and is heard from its first frame.
    if (gap)
        source_.Unheard(from);
    source_.Skip(from);
    forgotten_ = from;
    map_.Anchor(heardAt, static_cast<double>(next_));
    based_ = true;
    // The first cycles of a stream that starts, or goes on after a hang,
    // say little of the next: the graph's report may still be of its last
    // cycle before (measured: 80 ms off, after a rest of a quarter
    // second). The next cycle of the same length draws the map afresh.
    settled_ = false;
}

// The cycle's first frame is heard at heardAt: the frame map follows, or is
// drawn afresh where the graph's time moved. What a cycle says of when its
// frames are heard holds only once the graph runs at its length: as it
// changes its cycle, the first ones are of other lengths (measured at 256 to
// 2048 frames: one of 1792, then 2048), and their frames play after what is
// still queued of the old ones. The first cycle of the same length as the
// one before it draws the map afresh; the stream plays on meanwhile, from
// frame to frame, as the map has it.
void CycleTimeline::Follow(Steady::time_point heardAt, bool steady) {
    if (!steady) {
        settled_ = false;
        return;
    }
    if (!settled_) {
        settled_ = true;
        map_.Anchor(heardAt, static_cast<double>(next_));
        return;
    }
    const double behind =
        (map_.FrameAt(heardAt) - static_cast<double>(next_)) * 1000.0 / kSampleRateHz;
    // A cycle lost, or many (the server hung): what fell due meanwhile goes
    // unheard.
    if (behind > CycleMs() + kGapMs) {
        Base(heardAt, true);
        return;
    }
    if (behind < -(CycleMs() + kGapMs))
        map_.Anchor(heardAt, static_cast<double>(next_));
    else
        map_.Observe(heardAt, static_cast<double>(next_));
}

void CycleTimeline::OnCycle(float* out, std::int64_t frames, const CycleTiming& timing) {
    const bool playing =
        state_ == State::Starting || state_ == State::Playing || state_ == State::Stalled;
    // A graph catching up on time it lost plays the frames of that time, at
    // once: nothing of the program's is heard in them, all of it fell due
    // meanwhile. The stream is taken as stalled, and its first cycle in
    // time plays from the frame heard then, as after any hang: the frame
    // map keeps to the time the graph lost rather than race through it
    // with those cycles (a run's beats due in the next tick lead would
    // all be late, played one after another).
    const bool catchUp = timing.catchingUp && state_ != State::Starting;
    if (!playing || catchUp) {
        std::fill(out, out + std::max<std::int64_t>(frames, 0), 0.0f);
        if (playing && state_ != State::Stalled) {
            state_ = State::Stalled;
            Update([](Figures& f) { ++f.stalls; });
        }
        return;
    }
    lastCycle_ = now_();
    if (timing.missedFrames > 0 && state_ == State::Playing) {
        // Those frames went by as silence: the stream goes on from where
        // they end, and a beat that was to sound there goes unheard.
        next_ += timing.missedFrames;
        source_.Unheard(next_);
        source_.Skip(next_);
        forgotten_ = next_;
    }
    if (frames <= 0)
        return;
    const bool newCycle = frames != cycleFrames_ || std::abs(timing.heardAfterMs - delayMs_) > 0.5;
    const bool steady = !newCycle;
    const bool wasPlaying = state_ == State::Playing;
    cycleFrames_ = frames;
    delayMs_ = timing.heardAfterMs;
    const auto heardAt =
        timing.at + std::chrono::microseconds(std::llround(timing.heardAfterMs * 1000));
    if (!wasPlaying) {
        // A stream that starts, or goes on after a hang.
        Base(heardAt, state_ == State::Stalled);
        state_ = State::Playing;
        quiet_ = false;
    } else {
        Follow(heardAt, steady);
    }
    // Only after a base can the cycle begin before what can still be
    // rendered.
    const std::int64_t silent = std::clamp<std::int64_t>(forgotten_ - next_, 0, frames);
    std::fill(out, out + silent, 0.0f);
    source_.Take(next_ + silent);
    if (silent < frames)
        source_.Render(next_ + silent, out + silent, static_cast<int>(frames - silent));
    next_ += frames;
    // Nothing rendered is ever rendered again.
    forgotten_ = next_;
    source_.Forget(next_);
    Update([](Figures& f) { ++f.writes; });
    SetLead();
}

// --- resting ---------------------------------------------------------------

void CycleTimeline::CheckRest() {
    const auto now = now_();
    FollowLead();
    if (state_ != State::Playing)
        return;
    const bool nowQuiet = source_.Quiet() && !source_.KeepsTime() &&
                          Heard() >= static_cast<double>(source_.SoundedUntil());
    if (nowQuiet && !quiet_)
        quietSince_ = now;
    quiet_ = nowQuiet;
    if (quiet_ && now - quietSince_ >= kRestAfter) {
        Rest();
        return;
    }
    Arm(kCheckEvery);
}

void CycleTimeline::Rest() {
    if (!Call(server_.SetActive(false)))
        return;
    state_ = State::Resting;
    based_ = false;
    Update([](Figures& f) {
        ++f.corks;
        f.corked = true;
    });
}

void CycleTimeline::Wake() {
    wakePending_ = false;
    if (!Call(server_.SetActive(true)))
        return;
    state_ = State::Starting;
    startingSince_ = now_();
    Update([](Figures& f) {
        ++f.uncorks;
        f.corked = false;
    });
    Arm(kDiscardEvery);
}

// --- faults ----------------------------------------------------------------

void CycleTimeline::Stall() {
    state_ = State::Stalled;
    Update([](Figures& f) { ++f.stalls; });
    Discard();
    Arm(kDiscardEvery);
}

void CycleTimeline::Discard() {
    const auto heard = static_cast<std::int64_t>(std::ceil(Heard()));
    source_.Skip(std::max(heard, forgotten_));
    forgotten_ = std::max(forgotten_, heard);
    source_.Forget(forgotten_);
}

// --- the connection --------------------------------------------------------

void CycleTimeline::Start() {
    Arm(Steady::duration::zero());
}

void CycleTimeline::Stop() {
    server_.Disconnect();
    state_ = State::Absent;
}

void CycleTimeline::Connect() {
    state_ = State::Connecting;
    connectingSince_ = now_();
    if (Call(server_.Connect()))
        Arm(kDiscardEvery);
}

void CycleTimeline::OnConnected() {
    if (state_ != State::Connecting)
        return;
    OpenStream();
}

void CycleTimeline::OpenStream() {
    // A new stream's latency and lead are its own, whatever still sounds.
    runShape_ = source_.KeepsTime();
    leadHeld_ = runShape_;
    cycleFrames_ = 0;
    based_ = false;
    Update([run = runShape_](Figures& f) { f.runShape = run; });
    SetLead();
    connectingSince_ = now_();
    if (Call(server_.OpenStream(ShapeLatency(runShape_))))
        Arm(kDiscardEvery);
}

void CycleTimeline::OnStreamReady() {
    if (state_ != State::Connecting)
        return;
    state_ = State::Starting;
    startingSince_ = now_();
    retry_ = kFirstRetry;
    Update([](Figures& f) {
        f.connected = true;
        f.corked = false;
    });
    news_.Ready(now_());
    Arm(kDiscardEvery);
}

// A refused call loses the stream.
bool CycleTimeline::Call(bool ok) {
    if (!ok)
        Lost();
    return ok;
}

void CycleTimeline::Lost() {
    const std::string reason = server_.Error();
    const bool wasPlaying = state_ == State::Starting || state_ == State::Playing ||
                            state_ == State::Resting || state_ == State::Stalled;
    server_.Disconnect();
    state_ = State::Absent;
    based_ = false;
    wakePending_ = false;
    Update([](Figures& f) {
        ++f.losses;
        f.connected = false;
        f.corked = false;
    });
    news_.Lost(wasPlaying, reason.c_str(), now_());
    if (wasPlaying)
        retry_ = kFirstRetry;
    Arm(retry_);
    retry_ = std::min<Steady::duration>(retry_ * 2, kLastRetry);
}

void CycleTimeline::OnLost() {
    if (state_ != State::Absent)
        Lost();
}

// --- the sound thread's wake-ups -------------------------------------------

void CycleTimeline::OnWake() {
    // Before anything of a run that starts now is taken.
    FollowLead();
    switch (state_) {
    case State::Resting:
        // (A stream whose latency has just changed wakes once the graph has
        // taken the change up.)
        if (!wakePending_ && (!source_.Quiet() || source_.KeepsTime()))
            Wake();
        break;
    case State::Starting:
    case State::Playing:
        // The next cycle takes what was written.
        break;
    default:
        if (!WaitsForStream())
            Discard();
        break;
    }
}

// Whether the program's writes wait for a stream on its way rather than go
// by unheard: a click's, for a while (the first clicks after launch are
// heard as the stream first plays).
bool CycleTimeline::WaitsForStream() const {
    if (state_ != State::Connecting || source_.KeepsTime())
        return false;
    return now_() - connectingSince_ < kStartLimit;
}

void CycleTimeline::OnTimer() {
    const auto now = now_();
    switch (state_) {
    case State::Absent:
        if (!prepared_) {
            source_.Prepare();
            prepared_ = true;
        }
        Discard();
        Connect();
        break;
    case State::Connecting:
        if (now - connectingSince_ > kStartLimit) {
            Lost();
            break;
        }
        if (!WaitsForStream())
            Discard();
        Arm(kDiscardEvery);
        break;
    case State::Starting:
        if (now - startingSince_ > kStartLimit) {
            Stall();
            break;
        }
        Arm(kDiscardEvery);
        break;
    case State::Playing:
        if (now - lastCycle_ >= kStallAfter)
            Stall();
        else
            CheckRest();
        break;
    case State::Stalled:
        Discard();
        Arm(kDiscardEvery);
        break;
    case State::Resting:
        Discard();
        if (wakePending_)
            Wake();
        break;
    }
}

} // namespace pendulix
