// SPDX-License-Identifier: MIT
#include "StreamTimeline.h"

#include "SoundMessages.h"
#include "TimelineTimes.h"
#include "platform/machine/SampleRate.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/render/SoundSource.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace pendulix {

namespace {

using namespace timeline;

// The shapes of the queue, its writes and the server's graph cycles are the
// server's own (QueueFacts).
// Without rewrites (a server that refuses them): a short queue that the
// program's writes can still reach in time.
constexpr double kPlainTargetMs = 30;
constexpr double kPlainRequestMs = 10;

// How far behind its stamp a write sounds at least: the server's latency, the
// frames the server may already have taken beyond what is being heard, and
// time for this thread to be woken and write (a write later than that still
// sounds, that much later).
constexpr double kAheadLeadMs = 8;
// Without rewrites a write can only go after the whole short queue.
constexpr double kPlainLeadMs = 45;
// What must lie between what is being heard and a frame written over: the
// server's latency and a margin for the write's way to the server.
constexpr double kReachMarginMs = 3;
// A reading of the server older than this says nothing of now.
constexpr double kReadingAgeMs = 20;
// A reading this far ahead of the frame map, with no change of latency to
// explain it, is a server catching up after a hang (a null sink renders the
// time it lost at once), not a listener hearing it.
constexpr double kCatchUpMs = 100;
// A change of the sink's latency by more than this draws the frame map
// afresh.
constexpr double kRefitSinkMs = 1;
// A stream that the server starts later than this after it was written for
// (a sink waking from suspension, a null sink holding a new stream back for a
// second or two) would make a click late. pipewire-pulse asks for more some
// 35 ms later than its reading alone would have it, even when it plays at once.
constexpr double kLateStartMs = 150;
// How often the server's latency is asked for: every 50 requests, about 5 s.
constexpr std::uint64_t kTimingEvery = 50;
// Where the server's readings draw the frame map: every fourth request, some
// 0.6 s (each lies on the listener's line within 0.1 ms, and the map runs on
// between them at the rate they show; one with each request cost the whole
// machine a tenth more at 120 bpm).
constexpr std::uint64_t kReadingEvery = 4;

} // namespace

StreamTimeline::StreamTimeline(IStreamServer& server, ISoundSource& source, FrameMap& map,
                               NowFunction now)
    : server_(server), source_(source), map_(map),
      now_(now ? std::move(now) : NowFunction(&Steady::now)), retry_(kFirstRetry) {
    said_.sinkMs = MsOf(facts_.click.latency);
    SizeBuffer();
}

// Room for the longest queue the server's shapes ask for, twice over.
void StreamTimeline::SizeBuffer() {
    const std::int64_t longest = std::max(facts_.click.queue, facts_.run.queue);
    buffer_.resize(std::max(buffer_.size(), static_cast<std::size_t>(2 * longest)));
}

double StreamTimeline::LeadFrames() {
    return static_cast<double>(FramesOf(kAheadLeadMs));
}

template <typename F> void StreamTimeline::Update(F change) {
    std::lock_guard lock(figuresMutex_);
    change(figures_);
}

StreamTimeline::Figures StreamTimeline::Snapshot() const {
    std::lock_guard lock(figuresMutex_);
    return figures_;
}

// --- time ------------------------------------------------------------------

double StreamTimeline::Heard() const {
    return map_.FrameAt(now_());
}

void StreamTimeline::Arm(Steady::duration after) {
    server_.ArmTimer(std::max<Steady::duration>(after, Steady::duration::zero()));
}

// The queue as the server keeps it: a fill of more would only delay its next
// request and leave what it has read in doubt.
std::int64_t StreamTimeline::QueueFrames() const {
    return std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()),
                                  said_.queueGranted > 0 ? said_.queueGranted
                                                         : RequestNow().queueFrames);
}

std::int64_t StreamTimeline::GraphCycleFrames() const {
    return said_.cycleFrames > 0 ? std::min(said_.cycleFrames, LongestCycleFrames())
                                 : LongestCycleFrames();
}

// A graph runs at the largest power of two not above the latency asked.
std::int64_t StreamTimeline::LongestCycleFrames() const {
    return static_cast<std::int64_t>(std::bit_floor(static_cast<std::uint64_t>(ShapeLatency())));
}

// --- the queue's shape -----------------------------------------------------

// The latency the stream's queue asks of the server: a run's while the queue
// is shaped for one, a click's otherwise (the plain queue is too short for a
// server to run it at more than that).
QueueFacts::Shape StreamTimeline::ShapeFor(bool run) const {
    return run ? facts_.run : facts_.click;
}

std::int64_t StreamTimeline::ShapeLatency() const {
    return ShapeFor(runShape_).latency;
}

bool StreamTimeline::ByGraphCycle() const {
    return facts_.leastCycleFrames > 0;
}

IStreamServer::Request StreamTimeline::RequestNow() const {
    if (!rewriting_)
        return {FramesOf(kPlainTargetMs), FramesOf(kPlainRequestMs)};
    const QueueFacts::Shape shape = ShapeFor(runShape_);
    return {shape.queue, shape.queue / 2 - shape.latency};
}

// Whether the speaker rests and the listener has heard its last tone end (a
// tone's ringing down may still be rendered).
bool StreamTimeline::SpeakerResting() const {
    const std::optional<std::int64_t> from = source_.RestsFrom();
    return from && Heard() >= static_cast<double>(*from);
}

// The shape follows what can sound: a run's as a timer starts, a click's
// after it. It changes only while the stream rests, emptied: the queue then
// holds nothing that the change could move, and the stream starts afresh
// from the frame being heard, as after any rest. A stream that plays is made
// to rest for it, once the speaker rests (a run starts a whole interval
// before its first beat; a run's last tone is let end); a run that starts
// while a tone sounds, or while the stream stalls, keeps the click's shape to
// its end. True when the shape changed.
bool StreamTimeline::FollowShape(bool run) {
    run = run && rewriting_;
    if (run == runShape_)
        return false;
    if (state_ == State::Starting && run && source_.Quiet()) {
        // A run that starts before the stream plays (the program has just
        // started): nothing of it has been heard, and it is opened again in
        // the run's shape.
        server_.CloseStream();
        pos_.streamWritten = 0;
        pos_.based = false;
        // Its beats wait for the new stream from the frame being heard now,
        // not from what was rendered ahead for the old one.
        pos_.reopenedAt = static_cast<std::int64_t>(std::ceil(Heard()));
        OpenStream();
        Update([](Figures& f) { ++f.reshapes; });
        return true;
    }
    if (state_ == State::Playing) {
        if (!SpeakerResting())
            return false;
        Cork();
    }
    if (state_ != State::Corked)
        return false;
    runShape_ = run;
    // Until the server answers, the queue asked for; its latency until the
    // readings say otherwise.
    said_.queueGranted = 0;
    ForgetServerFigures();
    said_.refit = true;
    if (!Call(server_.SetQueue(RequestNow())))
        return false;
    Update([run](Figures& f) {
        ++f.reshapes;
        f.runShape = run;
    });
    // A run plays at once: its beats are written while it starts.
    if (run)
        Uncork();
    return true;
}

void StreamTimeline::OnQueueSet(std::int64_t queueFrames) {
    if (state_ == State::Absent || state_ == State::Connecting)
        return;
    said_.queueGranted = queueFrames;
}

double StreamTimeline::GraphCycleMs() const {
    return static_cast<double>(GraphCycleFrames()) * 1000.0 / kSampleRateHz;
}

// A graph reads a stream a whole cycle at a time, so once the queue has been
// filled every request it makes is a whole number of cycles: the
// largest power of two that divides the last few requests is the cycle it
// runs at now (another client may change it at any time).
void StreamTimeline::NoteRequest(std::int64_t frames) {
    said_.recentRequests[said_.requestsNoted++ % said_.recentRequests.size()] = frames;
    std::int64_t common = 0;
    const std::size_t noted = std::min(said_.requestsNoted, said_.recentRequests.size());
    for (std::size_t i = 0; i < noted; ++i)
        common = std::gcd(common, said_.recentRequests[i]);
    if (noted < 2 || common <= 0)
        return;
    const std::int64_t cycle = common & -common;
    // No larger than the latency the stream asks for allows: PipeWire runs
    // at the largest power of two not above the least latency asked.
    if (cycle < facts_.leastCycleFrames)
        return;
    const std::int64_t found = std::min(cycle, LongestCycleFrames());
    // What is heard lies a cycle behind what is read: readings by another
    // cycle do not fit the line drawn so far.
    said_.refit = said_.refit || found != GraphCycleFrames();
    said_.cycleFrames = found;
}

// The lead follows the server while nothing sounds or waits to. A run's
// shape and lead are chosen as it starts and held until it ends (its ticks
// are placed on their frames whatever the lead; the stream's own changes of
// it, as it starts to play and as its requests show PipeWire's cycle, are
// set where they happen): a run that starts while a tone still sounds keeps
// the shape it found.
//
// The queue's shape goes with the lead: a run that finds the speaker resting
// plays at a run's shape and lead, longer than a click's; after it ends, the
// stream goes back to a click's once its last tone has been heard.
void StreamTimeline::FollowLead() {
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

void StreamTimeline::SetLead() {
    const double lead = LeadMs();
    const double tick = TickLeadMs();
    if (lead == told_.leadMs && tick == told_.tickLeadMs)
        return;
    source_.SetLead(static_cast<double>(FramesOf(lead)));
    source_.SetTickLead(static_cast<double>(FramesOf(tick)));
    told_.leadMs = lead;
    told_.tickLeadMs = tick;
    Update([lead, tick](Figures& f) {
        f.leadMs = lead;
        f.tickLeadMs = tick;
    });
}

// How far ahead of its frame a tick must write: a run's lead, as the run
// plays, or as it will play once it starts (at its shape's latency until the
// server's figures say less). Beyond the lead of a write made now, a margin
// for a UI thread or sound thread held up on a busy machine. (On PulseAudio
// the map is the server's own readings: drawn from its requests instead, it
// lagged by up to 42 ms, which the ticks had to be woken that much earlier
// for.)
double StreamTimeline::TickLeadMs() const {
    if (!rewriting_)
        return kPlainLeadMs + kRunMarginMs;
    const QueueFacts::Shape run = ShapeFor(true);
    const double asked = MsOf(run.latency);
    double latency = LatencyMs();
    if (!runShape_)
        latency = ByGraphCycle() ? MsOf(static_cast<std::int64_t>(
                                       std::bit_floor(static_cast<std::uint64_t>(run.latency))))
                                 : asked;
    const double taken = kReachMarginMs + (ByGraphCycle() ? latency : 0);
    // Until the stream plays at the run's shape and its requests have shown
    // the graph's cycle: pipewire-pulse takes an uncorked stream up with the
    // next cycle of the rate it ran at, sooner than a cycle of the new shape,
    // and its first readings are a cycle of that shape off again (measured:
    // 32 then 37 ms at 2048 frames), and the frame map moves on by as much.
    const bool settled =
        runShape_ && state_ == State::Playing && said_.requestsNoted >= said_.recentRequests.size();
    const double startSlack =
        facts_.start == QueueFacts::Start::NextCycle && !settled ? 2 * latency : 0;
    return std::max(kAheadLeadMs, latency + taken + kWriteMs) + kRunMarginMs + startSlack;
}

// How long a stream that starts (new, uncorked, or after a flush) takes to be
// heard from its first frame: PulseAudio takes it into what its sink has
// already mixed ahead (it rewinds the sink) and plays it at once, its read
// index a sink latency ahead; pipewire-pulse starts it with the next graph
// cycle.
double StreamTimeline::StartMs() const {
    return facts_.start == QueueFacts::Start::NextCycle ? GraphCycleMs() : 0;
}

// How far behind what the server has read the listener is, as far as the
// requests tell it (the frame map until PulseAudio's first reading, and
// PipeWire's always), and how much the server may hold that a write can no
// longer change (Reach).
//
// A sink that renders a long latency ahead says a figure anywhere between
// nothing and that latency, as its last burst lies (a null sink at 80 ms: 7
// to 72 ms). At a run's shape the latency asked for is taken: the server
// asks for more just after it has rendered that far ahead. Unless the sink
// says it runs at far less: a sink runs at the least latency its streams ask
// for, and another stream holds it shorter (its figure then stands still, as
// its bursts are short).
double StreamTimeline::LatencyMs() const {
    if (ByGraphCycle())
        return GraphCycleMs();
    if (!runShape_)
        return said_.sinkMs;
    const double asked = MsOf(ShapeLatency());
    return said_.sinkMs < asked / 2 ? said_.sinkMs : asked;
}

// What the server may have taken beyond what it has read (pipewire-pulse a
// graph cycle), with a margin for the way of a rewrite to it.
double StreamTimeline::TakenAheadMs() const {
    return kReachMarginMs + (ByGraphCycle() ? GraphCycleMs() : 0);
}

// How far behind its stamp a write sounds: clear of what the server may have
// taken, with time to write.
double StreamTimeline::LeadMs() const {
    if (!rewriting_)
        return kPlainLeadMs;
    return std::max(kAheadLeadMs, LatencyMs() + TakenAheadMs() + kWriteMs);
}

// The first frame the server has not taken yet, with a margin for the way of
// a rewrite to it.
std::int64_t StreamTimeline::Reach() const {
    // Without rewrites only what has not been written yet can change; nor
    // while a server catches up after a hang, as it reads on while each
    // write is on its way to it.
    if (!rewriting_ || said_.catchingUp)
        return Written();
    return static_cast<std::int64_t>(std::ceil(Heard())) + FramesOf(LatencyMs() + TakenAheadMs());
}

// After a request has been met the server's queue is full again: the server
// had read up to what has been written less the queue's length, and the
// listener hears that frame the server's latency later. (The server's own
// time readings are no better than this, and on some servers far worse.)
double StreamTimeline::ReadingAfter(std::int64_t request) const {
    const double read = static_cast<double>(Written() + request - said_.queueGranted);
    return read - static_cast<double>(FramesOf(LatencyMs()));
}

void StreamTimeline::Observe() {
    if (state_ != State::Playing || !pos_.based || said_.queueGranted == 0)
        return;
    const double heard = ReadingAfter(0);
    // A server that reads far ahead of where its listener can be is
    // catching up after a hang (a change of latency explains no more than
    // a few milliseconds).
    const bool caughtUp = heard - Heard() > static_cast<double>(FramesOf(kCatchUpMs)) &&
                          (!said_.refit || said_.catchingUp);
    // PulseAudio's own readings, asked for with every fourth request, draw the map
    // (OnTiming); a request's only anchors it afresh until the first comes.
    if (said_.refit)
        AnchorMap(now_(), heard);
    else if (!said_.byReadings)
        map_.Observe(now_(), heard);
    said_.refit = false;
    said_.catchingUp = caughtUp;
    if (caughtUp) {
        // What it read meanwhile went by unheard. Its readings are out by
        // what it reads while it waits for each write, until it reads at its
        // pace again: the next one draws the map afresh, nothing queued is
        // written over until then, and a write too late for what is queued
        // now is not sounded late.
        source_.Unheard(Written());
        said_.refit = true;
    }
}

// Whether a reading of the server says where its listener is now: one of a
// playing stream, whose queue the server could say, and made within the last
// 20 ms (as an answer is on its way well under that, one older is of a
// server that had hung, or a clock that stepped).
bool StreamTimeline::Fresh(const StreamTiming& timing) {
    return timing.playing && timing.queuedFrames && timing.ageMs >= 0 &&
           timing.ageMs <= kReadingAgeMs;
}

// The sink's latency by a reading: no server's is longer than what the stream
// asked for (one held back before it plays reads as seconds).
double StreamTimeline::SinkMsOf(const StreamTiming& timing) const {
    return std::min(timing.sinkLatencyMs, MsOf(ShapeLatency()));
}

// Whether the frame map is drawn from the server's own readings, once one has
// come, rather than from its requests. A request says what the server has read only where it
// asks for all it has read since the last, which PulseAudio does not at a
// long latency: measured on a null sink at 80 ms, its queue, full after one
// request, falls by 10 ms a request for eight of them before it is filled
// again, and a map drawn from the requests lagged the listener by 0 to 42 ms
// in a sawtooth of that period. Its readings of the stream's timing (what it
// has read and its sink's latency) lay on one line within 0.1 ms. A reading
// costs one question and answer (kReadingEvery).
// pipewire-pulse says nothing of its latency: its requests, whole graph
// cycles, are all it says.
bool StreamTimeline::MapsByReadings() const {
    return facts_.timing == QueueFacts::Timing::Readings && rewriting_;
}

void StreamTimeline::FollowReading(const StreamTiming& timing) {
    if (!MapsByReadings() || !Fresh(timing) || state_ != State::Playing || !pos_.based ||
        said_.catchingUp || said_.refit)
        return;
    const auto at = now_() - std::chrono::microseconds(std::llround(timing.ageMs * 1000));
    const double heard = static_cast<double>(Written() - *timing.queuedFrames) -
                         SinkMsOf(timing) * kSampleRateHz / 1000.0;
    // A reading that far from the map is of a sink making up the time it lost
    // in a hang (a null sink renders it at once, and says so before its
    // requests do): drawn by it, the map ran seconds ahead and a run's next
    // beats went unheard. The requests draw the map until a reading fits.
    if (std::abs(heard - map_.FrameAt(at)) > static_cast<double>(FramesOf(kCatchUpMs))) {
        said_.byReadings = false;
        return;
    }
    // The first reading since the map was anchored draws it afresh: the
    // requests' readings before it would bias the fit for half a minute.
    if (said_.byReadings) {
        map_.Observe(at, heard);
    } else {
        map_.Anchor(at, heard);
        said_.byReadings = true;
    }
}

// The map drawn afresh through (t, frame), from a request's reading or the
// stream's start: the requests' readings follow it until the server's own
// first comes.
void StreamTimeline::AnchorMap(Steady::time_point t, double frame) {
    map_.Anchor(t, frame);
    said_.byReadings = false;
    if (MapsByReadings())
        said_.requests = 0;
}

// --- the stream ------------------------------------------------------------

// A refused call loses the stream.
bool StreamTimeline::Call(bool ok) {
    if (!ok)
        Lost();
    return ok;
}

// Writes the first `frames` of the buffer at the write index plus
// seekFrames, in pieces the server takes.
IStreamServer::WriteResult StreamTimeline::Write(std::int64_t frames, std::int64_t seekFrames) {
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t piece = std::min(facts_.largestWrite, frames - done);
        const auto result = server_.Write(buffer_.data() + done, piece, done == 0 ? seekFrames : 0);
        if (result != IStreamServer::WriteResult::Done)
            return result;
        done += piece;
    }
    return IStreamServer::WriteResult::Done;
}

// Appends frames rendered from the program's frame Written() on.
bool StreamTimeline::Append(std::int64_t frames) {
    frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(buffer_.size()));
    if (frames <= 0)
        return true;
    source_.Render(Written(), buffer_.data(), static_cast<int>(frames));
    if (!Call(Write(frames, 0) == IStreamServer::WriteResult::Done))
        return false;
    pos_.streamWritten += frames;
    Update([](Figures& f) { ++f.writes; });
    return true;
}

// Takes the program's writes; where they changed audio already handed to the
// server, renders it again and writes it over.
void StreamTimeline::TakeAndRewrite() {
    // Never before what the source has let go of (the frame map may have
    // been drawn afresh behind it).
    const std::int64_t reach = std::max(Reach(), pos_.forgotten);
    pos_.forgotten = reach;
    const std::int64_t changed = source_.Take(reach);
    // The source keeps what it needs to render from the frame being heard:
    // a stream that rests now plays again from there. A stream the server
    // has not started yet has played nothing: should it start late, all of
    // it is moved up (StartLate).
    std::int64_t keepFrom = std::min(reach, static_cast<std::int64_t>(std::floor(Heard())));
    if (state_ == State::Starting && !pos_.started)
        keepFrom = std::min(keepFrom, pos_.baseFrame);
    if (changed == ISoundSource::kNoChange || changed >= Written()) {
        source_.Forget(keepFrom);
        return;
    }
    // Never more than the queue can hold (the map may have just been drawn
    // afresh). A run's end silences from there too: what the server has
    // taken plays. (PulseAudio would rewind its sink for it, but after a
    // freeze its monitor has already delivered some of that: taking it back
    // from 3 ms, or even 15 ms, after the frame the server said was heard
    // cut a beat under way to a click in e2e.sound_server_freezes on two
    // loaded cores.)
    if (Rewrite(std::max(changed, reach)))
        source_.Forget(keepFrom);
}

// Renders what is queued from `from` on again and writes it over; false
// where the stream was lost or falls back to a plain queue.
bool StreamTimeline::Rewrite(std::int64_t from) {
    from = std::max(from, Written() - QueueFrames());
    const std::int64_t frames = Written() - from;
    if (frames <= 0 || !rewriting_)
        return true;
    source_.Render(from, buffer_.data(), static_cast<int>(frames));
    switch (Write(frames, -frames)) {
    case IStreamServer::WriteResult::Done:
        break;
    case IStreamServer::WriteResult::SeekRefused:
        FallBackToPlainQueue();
        return false;
    case IStreamServer::WriteResult::Failed:
        Lost();
        return false;
    }
    Update([](Figures& f) { ++f.rewrites; });
    return true;
}

void StreamTimeline::FallBackToPlainQueue() {
    // The server will not seek: a short plain queue on a new stream.
    SoundMessages::Say(SoundMessage::RewritesRefused, server_.Error().c_str());
    rewriting_ = false;
    Update([](Figures& f) { f.rewriting = false; });
    server_.CloseStream();
    pos_.streamWritten = 0;
    pos_.based = false;
    OpenStream();
}

// The stream's next frame is the program's frame `frame`, heard heardInMs
// from now.
void StreamTimeline::Base(std::int64_t frame, double heardInMs, bool resting) {
    // Never before what the source can render again: a stream that plays
    // again after a rest goes on from the frame being heard (the source keeps
    // what it needs to render from there), any other from where the last
    // writes could still change the sound.
    frame = std::max(frame, resting ? source_.Earliest() : pos_.forgotten);
    pos_.uncorked = resting;
    source_.Skip(frame);
    pos_.forgotten = frame;
    pos_.offset = frame - pos_.streamWritten;
    pos_.lastRead = frame;
    pos_.baseFrame = frame;
    pos_.expectedStart = now_();
    said_.catchingUp = false;
    pos_.started = false;
    pos_.based = true;
    AnchorMap(now_() + std::chrono::microseconds(std::llround(heardInMs * 1000)),
              static_cast<double>(frame));
}

void StreamTimeline::Rebase(bool keepPending, bool flushed) {
    // The queue is empty: the stream's next frame is heard as it starts, or,
    // in a queue the server flushed while it played, once what its sink holds
    // has played. After a gap the program's frame clock ran on while nothing
    // played, and what fell due meanwhile is dropped; a late start keeps what
    // is waiting (the first beats of a run) and the frame map follows the
    // server instead.
    const double inMs = flushed ? LatencyMs() : StartMs();
    const double due = Heard() + static_cast<double>(FramesOf(inMs));
    const double rendered = static_cast<double>(source_.RenderedTo());
    if (pos_.reopenedAt && keepPending) {
        Base(*pos_.reopenedAt, inMs, true);
    } else {
        const double target = keepPending ? rendered : std::max(due, rendered);
        Base(static_cast<std::int64_t>(std::ceil(target)), inMs);
    }
    pos_.reopenedAt.reset();
    pos_.startMs = inMs;
}

// Empties the server's queue and bases the stream on what is heard now: what
// fell due before that goes unheard.
bool StreamTimeline::StartAfresh() {
    if (!Call(server_.Flush()))
        return false;
    Rebase(false, true);
    // A run's beat for a frame the stream can no longer reach in time fell
    // due in the gap too: it goes unheard rather than late into the next.
    source_.Unheard(std::max(Written(), Reach()));
    return true;
}

// The server started the stream later than it was written for: nothing of
// it from `unheard` on has been heard. A click there would be heard late, and
// one made while the stream was held back later still: they are moved up to
// the frame that can sound first now, one after another, each whole, and the
// stream starts afresh from there. (A run's beats instead are heard late but
// whole and in order, and the frame map follows the server.)
bool StreamTimeline::StartLate(std::int64_t unheard) {
    if (!Call(server_.Flush()))
        return false;
    const auto from = unheard;
    const auto to =
        static_cast<std::int64_t>(std::ceil(Heard() + static_cast<double>(FramesOf(LatencyMs()))));
    source_.Postpone(from, to);
    Rebase(false, true);
    return true;
}

void StreamTimeline::OnWritable(std::int64_t frames) {
    rest_.lastAnswer = now_();
    // A queue emptied and filled afresh says nothing yet of what the server
    // reads.
    bool refilled = false;
    switch (state_) {
    case State::Stalled:
        // The server goes on after a hang: what fell due meanwhile is gone,
        // and so is what it still holds of it, which would only delay what
        // comes now.
        state_ = State::Playing;
        rest_.quiet = false;
        if (!StartAfresh())
            return;
        frames = QueueFrames();
        refilled = true;
        break;
    case State::Starting:
        if (!pos_.based) {
            // The new stream's first request: its whole queue. The stream
            // plays once the server reads it.
            Rebase(source_.KeepsTime(), false);
            TakeAndRewrite();
            if (state_ == State::Starting && Append(frames))
                Arm(kDiscardEvery);
            return;
        }
        state_ = State::Playing;
        rest_.quiet = false;
        // A run's ticks need no more room for the start now.
        SetLead();
        // (Where the server did not say when it started.)
        if (!pos_.started && !source_.KeepsTime() &&
            Heard() - ReadingAfter(frames) > FramesOf(kLateStartMs)) {
            // It has played up to what it has read since.
            if (!StartLate(static_cast<std::int64_t>(std::floor(ReadingAfter(frames)))))
                return;
            frames = QueueFrames();
            refilled = true;
        }
        break;
    case State::Playing:
        break;
    default:
        return;
    }
    TakeAndRewrite();
    if (state_ != State::Playing || !Append(frames))
        return;
    pos_.lastRead = Written() - said_.queueGranted;
    if (!refilled) {
        if (ByGraphCycle()) {
            NoteRequest(frames);
            // The cycle is known now: a run's ticks need no more room for it.
            if (said_.requestsNoted == said_.recentRequests.size())
                SetLead();
        }
        Observe();
    }
    // The server's latency changes as other streams come and go; where its
    // readings draw the map, one is asked for with every fourth request, and
    // with the first after the map was anchored.
    const bool ask = MapsByReadings() ? said_.requests++ % kReadingEvery == 0
                                      : ++said_.requests % kTimingEvery == 3;
    if (ask && !Call(server_.AskTiming()))
        return;
    CheckRest();
}

void StreamTimeline::OnStarted() {
    if (state_ != State::Starting || !pos_.based || pos_.started)
        return;
    pos_.started = true;
    const Steady::time_point now = now_();
    if (!source_.KeepsTime() &&
        now - pos_.expectedStart > std::chrono::duration<double, std::milli>(kLateStartMs)) {
        if (StartLate(pos_.baseFrame)) {
            TakeAndRewrite();
            if (state_ == State::Starting)
                Append(QueueFrames());
        }
        return;
    }
    // The first frame is heard as the server plays it, not as it was
    // expected to: a run's beats are heard from the first, and the frame
    // map follows. An uncorked stream is heard from the moment the server
    // says it started (pipewire-pulse takes it up with the next graph cycle
    // of the rate it ran at, often sooner than a cycle of the new shape); a
    // new or flushed one that long after.
    const auto startIn =
        std::chrono::microseconds(pos_.uncorked ? 0 : std::llround(pos_.startMs * 1000));
    AnchorMap(now + startIn, static_cast<double>(pos_.baseFrame));
}

void StreamTimeline::OnTiming(const StreamTiming& timing) {
    // Only a playing stream's figure means anything (one held back before it
    // starts reads as seconds); and no server's is longer than what it was
    // asked for.
    FollowReading(timing);
    if (!timing.playing)
        return;
    const double before = LatencyMs();
    // The longest of the last few figures: one asked for with each request
    // may come anywhere in the bursts of a sink that renders ahead in them
    // (a null sink at 80 ms says 7 to 80); a sink another stream holds to a
    // short latency says it every time.
    said_.recentSinkMs[said_.sinkFiguresNoted++ % said_.recentSinkMs.size()] = SinkMsOf(timing);
    said_.sinkMs = *std::max_element(said_.recentSinkMs.begin(),
                                     said_.recentSinkMs.begin() +
                                         static_cast<std::ptrdiff_t>(std::min(
                                             said_.sinkFiguresNoted, said_.recentSinkMs.size())));
    // Readings by another latency do not fit the line drawn so far: fitted
    // across, the frame map would take half a minute to forget the old ones.
    if (std::abs(LatencyMs() - before) > kRefitSinkMs)
        said_.refit = true;
}

// --- resting ---------------------------------------------------------------

void StreamTimeline::CheckRest() {
    if (state_ != State::Playing)
        return;
    FollowLead();
    // (After a run the stream rests to take a click's shape.)
    if (state_ != State::Playing)
        return;
    const bool nowQuiet = source_.Quiet() && !source_.KeepsTime() &&
                          Heard() >= static_cast<double>(source_.SoundedUntil());
    const auto now = now_();
    if (nowQuiet && !rest_.quiet)
        rest_.quietSince = now;
    rest_.quiet = nowQuiet;
    if (rest_.quiet && now - rest_.quietSince >= kRestAfter) {
        Cork();
        return;
    }
    // The stall is counted from the server's last answer, whatever the
    // program writes meanwhile.
    const Steady::duration stallIn = kStallAfter - (now - rest_.lastAnswer);
    Arm(rest_.quiet ? std::min<Steady::duration>(kRestAfter - (now - rest_.quietSince), stallIn)
                    : stallIn);
}

void StreamTimeline::Cork() {
    // Corked and emptied: the server then holds nothing, and the stream
    // starts again from what is written when it is uncorked.
    if (!Call(server_.Cork(true)) || !Call(server_.Flush()))
        return;
    state_ = State::Corked;
    Update([](Figures& f) {
        ++f.corks;
        f.corked = true;
    });
}

void StreamTimeline::Uncork() {
    // Write first, then uncork: the queue is filled with the sound from the
    // frame that will be heard once the stream plays again (the program's
    // frame clock ran on meanwhile), so the first sound after a rest is as
    // quick as any. What was rendered ahead before the rest is silence and
    // lies after the last Forget: it is rendered again from there.
    Base(static_cast<std::int64_t>(std::ceil(Heard() + static_cast<double>(FramesOf(StartMs())))),
         StartMs(), true);
    pos_.startMs = StartMs();
    source_.Take(Reach());
    if (!Append(QueueFrames()) || !Call(server_.Cork(false)) || !Call(server_.AskTiming()))
        return;
    // Playing once the server asks for more.
    state_ = State::Starting;
    rest_.startingSince = now_();
    rest_.quiet = false;
    Update([](Figures& f) {
        ++f.uncorks;
        f.corked = false;
    });
    Arm(kDiscardEvery);
}

// --- faults ----------------------------------------------------------------

void StreamTimeline::Stall() {
    state_ = State::Stalled;
    // What the server holds beyond what it had taken when it last answered
    // may be beats, or a tone rendered on as if it would never end: make it
    // silence, should the server take it up again.
    const std::int64_t reach = pos_.lastRead + FramesOf(TakenAheadMs());
    const std::int64_t frames =
        std::clamp<std::int64_t>(Written() - reach, 0, static_cast<std::int64_t>(buffer_.size()));
    if (frames > 0) {
        std::fill(buffer_.begin(), buffer_.begin() + frames, 0.0f);
        // A server that does not write over its queue plays it out.
        if (Write(frames, -frames) == IStreamServer::WriteResult::Failed) {
            Lost();
            return;
        }
    }
    Update([](Figures& f) { ++f.stalls; });
    Arm(kDiscardEvery);
}

void StreamTimeline::Discard() {
    // What was rendered ahead of the listener (a stream corked a moment ago)
    // stays renderable again: a stream uncorked now starts inside it.
    const auto heard = static_cast<std::int64_t>(std::ceil(Heard()));
    source_.Skip(heard);
    pos_.forgotten = std::max(pos_.forgotten, heard);
    source_.Forget(pos_.forgotten);
}

// --- the connection --------------------------------------------------------

void StreamTimeline::Start() {
    Arm(Steady::duration::zero());
}

void StreamTimeline::Connect() {
    state_ = State::Connecting;
    rest_.connectingSince = now_();
    // A missing server is not started on our behalf.
    Call(server_.Connect());
}

void StreamTimeline::OnConnected(const QueueFacts& facts) {
    // How the server plays decides how far behind what it has read the
    // listener is: known before the stream's first request.
    facts_ = facts;
    SizeBuffer();
    OpenStream();
}

// A new shape of the queue: what the server said of the old one (its graph
// cycle, its sink's latency) no longer holds. The shape's latency stands
// until the server's figures say otherwise, and it is asked for them soon.
void StreamTimeline::ForgetServerFigures() {
    said_.cycleFrames = 0;
    said_.requestsNoted = 0;
    said_.sinkMs = MsOf(ShapeLatency());
    said_.sinkFiguresNoted = 0;
    said_.requests = 0;
}

void StreamTimeline::OpenStream() {
    // A new stream's shape and lead are its own, whatever still sounds.
    runShape_ = rewriting_ && source_.KeepsTime();
    ForgetServerFigures();
    Update([run = runShape_](Figures& f) { f.runShape = run; });
    leadHeld_ = source_.KeepsTime();
    SetLead();
    state_ = State::Connecting;
    rest_.connectingSince = now_();
    Call(server_.OpenStream(RequestNow()));
}

void StreamTimeline::OnStreamReady(std::int64_t queueFrames) {
    state_ = State::Starting;
    rest_.startingSince = rest_.lastAnswer = now_();
    rest_.quiet = false;
    retry_ = kFirstRetry;
    said_.queueGranted = queueFrames;
    pos_.streamWritten = 0;
    pos_.based = false;
    Update([](Figures& f) { f.connected = true; });
    news_.Ready(now_());
    if (!Call(server_.AskTiming()))
        return;
    Arm(kDiscardEvery);
}

// The server is not there, went away, refused us or a call.
void StreamTimeline::Lost() {
    const std::string reason = server_.Error();
    pos_.reopenedAt.reset();
    const bool wasPlaying = state_ == State::Starting || state_ == State::Playing ||
                            state_ == State::Corked || state_ == State::Stalled;
    server_.Disconnect();
    state_ = State::Absent;
    pos_.streamWritten = 0;
    pos_.based = false;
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

void StreamTimeline::OnLost() {
    if (state_ != State::Absent)
        Lost();
}

void StreamTimeline::Stop() {
    server_.Disconnect();
    state_ = State::Absent;
}

// --- the sound thread's wake-ups -------------------------------------------

void StreamTimeline::OnWake() {
    // Before anything of a run that starts now is taken.
    FollowLead();
    switch (state_) {
    case State::Playing:
        TakeAndRewrite();
        CheckRest();
        break;
    case State::Starting:
        // Before the first request nothing is written: a click waits, and is
        // heard as the stream starts; so do a run's beats, however late it
        // starts.
        if (pos_.based)
            TakeAndRewrite();
        break;
    case State::Corked:
        if (!source_.Quiet() || source_.KeepsTime())
            Uncork();
        break;
    default:
        // A click waits for a stream on its way, a run's beats for a stream
        // opened again for its shape.
        if (!WaitsForStream())
            Discard();
        break;
    }
}

// Whether the program's writes wait for a stream being opened rather than go
// by unheard: a click's for a while (the first clicks after launch are heard
// as the stream first plays), a run's beats while a stream is opened again
// for its shape.
bool StreamTimeline::WaitsForStream() const {
    if (state_ != State::Connecting)
        return false;
    if (source_.KeepsTime())
        return pos_.reopenedAt.has_value();
    return now_() - rest_.connectingSince < kStartLimit;
}

void StreamTimeline::OnTimer() {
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
    case State::Playing:
        if (now - rest_.lastAnswer >= kStallAfter)
            Stall();
        else
            CheckRest();
        break;
    case State::Starting:
        if (now - rest_.startingSince > kStartLimit) {
            Stall();
            break;
        }
        Arm(kDiscardEvery);
        break;
    case State::Corked:
        Discard();
        break;
    case State::Stalled:
    case State::Connecting:
        if (!WaitsForStream())
            Discard();
        Arm(kDiscardEvery);
        break;
    }
}

} // namespace pendulix
