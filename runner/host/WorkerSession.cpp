/*
 * Runs the library's calls in a separate worker process, one request and one answer at a time over
 * a channel of framed bytes. What the worker sends collects in received_; next cuts frames from
 * it, settle turns a death notice or a closed channel into the worker's end, and call checks the
 * answer and keeps its measurements in lastCall_. A lost worker is dropped and reported as
 * CallLost; create starts another when none is left, so it has to come before the other calls. A
 * worker lost during pause is only noted in lostIdle_, for call to throw unless create starts anew
 * first.
 */
#include "WorkerSession.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include "GuardRegions.h"
#include "LibraryFaults.h"
#include "Wipe.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;

std::string name(kalmoro::LibraryCall call) { return kalmoro::functionName(call); }

// The id stays open here: call numbers each request just before encoding it.
Request request(kalmoro::LibraryCall call)
{
    Request r;
    r.call = call;
    return r;
}

std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

// The characters of a request's argument, as a message about it names them.
std::size_t argumentLength(const Request& r, Region region)
{
    switch (region) {
    case Region::Login: return r.login.size();
    case Region::Haslo: return r.haslo.size();
    case Region::Identyfikator: return r.identyfikator.size();
    case Region::Pesel: return r.pesel.size();
    default: return 0;
    }
}

}  // namespace

WorkerSession::WorkerSession(Options options) : options_(std::move(options)) {}

WorkerSession::~WorkerSession() = default;

// A limit of 0 means none. Usage that cannot be read, as from a worker that has just ended, counts
// as within the limit, so the loss is reported as an ending and not as memory.
bool WorkerSession::overMemory()
{
    if (options_.memoryLimit == 0) return false;
    const auto usage = worker_->usage();
    return usage && usage->privateBytes > options_.memoryLimit;
}

WorkerSession::Got WorkerSession::next(Frame& frame, std::optional<Deadline> deadline, bool inCall)
{
    // How often a call's memory is looked at: a library that runs away is stopped within it.
    constexpr auto kMemoryWatch = std::chrono::milliseconds(20);
    for (;;) {
        // What is already buffered comes before any wait: one read may bring several frames, and
        // waiting for news first could time out with a whole frame at hand.
        if (received_.size() >= kHeaderSize) {
            const auto header = decodeHeader(received_);
            // The length is checked before the payload is awaited, so a header that makes no sense
            // cannot keep the loop collecting bytes until the deadline.
            if (!header || header->length > largestWorkerPayload()) return Got::Garbage;
            if (received_.size() >= kHeaderSize + header->length) {
                frame.header = *header;
                frame.payload = received_.substr(kHeaderSize, header->length);
                received_.erase(0, kHeaderSize + header->length);
                return Got::Frame;
            }
        }
        const bool watch = inCall && options_.memoryLimit > 0;
        // With a deadline 5 s away the wait ends after 20 ms, with one 7 ms away after 7 ms.
        // Without a deadline, Deadline::max() stands in, so that the watch alone sets the time.
        const std::optional<Deadline> until =
            watch ? std::optional<Deadline>(std::min(deadline.value_or(Deadline::max()), Clock::now() + kMemoryWatch))
                  : deadline;
        switch (worker_->wait(received_, until)) {
        case WorkerProcess::Event::Data: continue;
        case WorkerProcess::Event::Closed: return Got::Closed;
        case WorkerProcess::Event::Ended: return Got::Ended;
        case WorkerProcess::Event::TimedOut:
            // While watching, a timeout may be only the end of a 20 ms slice. Memory is looked at
            // before the deadline, so a call that passes both limits is reported for its memory.
            if (watch && overMemory()) return Got::OverMemory;
            if (watch && (!deadline || Clock::now() < *deadline)) continue;
            return Got::TimedOut;
        case WorkerProcess::Event::Interrupted:
            // The exception leaves the session without a worker, so the worker is ended first.
            worker_.reset();
            throw RunInterrupted(interruption());
        }
    }
}

// Never returns. The switches below rely on that: their cases have no break after lose and would
// otherwise fall through. An argument built with death is complete before the worker it asks is
// dropped.
void WorkerSession::lose(const std::string& why)
{
    worker_.reset();  // the worker and all it started end here
    received_.clear();
    throw CallLost(why);
}

// Needs worker_, and ends it: ending stops what still runs before it reads the exit code. An exit
// status of 0 gives an empty text, hence the substitute; a status of 3 while loading, with no
// death notice, gives "the worker ended while loading: exit status 3".
std::string WorkerSession::death(const std::string& where, bool inCall)
{
    const std::string how = worker_->ending();
    const std::string ending = how.empty() ? "it ended without a word" : how;
    // Asked first, since a crash on another thread may have nothing to do with the call that
    // happened to be running.
    if (death_ && !death_->onCallingThread) return "a thread of the library crashed " + where + ": " + ending;
    if (inCall || death_) return "the library crashed " + where + ": " + ending;
    return "the worker ended " + where + ": " + ending;
}

// Passes other results through unchanged. Waiting for the end here is what lets death read a real
// exit code; a worker still there at the deadline becomes TimedOut.
WorkerSession::Got WorkerSession::settle(Got got, const Frame& f, Deadline deadline)
{
    // A death notice or a closed channel: the worker's end follows, and says how it went.
    if (got == Got::Frame && f.header.kind == FrameKind::Death) {
        death_ = decodeDeath(f.header, f.payload);
        return worker_->waitForEnd(deadline) ? Got::Ended : Got::TimedOut;
    }
    if (got == Got::Closed) return worker_->waitForEnd(deadline) ? Got::Ended : Got::TimedOut;
    return got;
}

std::unique_ptr<WorkerProcess> WorkerSession::startWorker()
{
    // A busy system (Wine's server among many starts) may refuse one start and take the
    // next; a start that keeps failing after the first worker costs the account, not the run.
    for (int attempt = 1;; ++attempt) {
        try {
            return std::make_unique<WorkerProcess>(options_.program, options_.library);
        } catch (const kalmoro::ActionError& e) {
            if (attempt == 3) {
                // Before any successful load the start error itself goes up; later it becomes a
                // CallLost.
                if (!loadedOnce_) throw;
                throw CallLost(e.what());
            }
        }
        // Pauses 200 ms after the first failure and 400 ms after the second; the third has already
        // thrown above.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
}

// A worker that is still there is used again, and only the library's Create is called. Otherwise
// the worker must first answer the echoes and then report the loading.
void WorkerSession::create()
{
    if (!worker_) {
        // Nothing of the previous worker may remain: old bytes would be read as this one's frames,
        // an old death_ would turn a plain ending into a crash, and an old lostIdle_ would make
        // the first call fail.
        received_.clear();
        death_.reset();
        lostIdle_.reset();
        worker_ = startWorker();
        ++generation_;
        // One deadline for the echoes and the loading together.
        const auto deadline = Clock::now() + options_.timeout;
        Frame f;
        Got got = measureChannel(f, deadline);
        if (got == Got::Frame) got = settle(next(f, deadline), f, deadline);
        switch (got) {
        case Got::TimedOut: lose("the library did not finish loading in " + seconds(options_.timeout));
        case Got::Ended:
        case Got::Closed: lose(death("while loading", death_.has_value()));
        case Got::Garbage:
        case Got::OverMemory: lose("the worker's channel carried something other than the library's loading report");
        case Got::Frame: break;
        }
        const auto loaded = decodeLoaded(f.header, f.payload);
        // No request is open at this point, so bytes after the report cannot belong to the
        // exchange.
        if (!loaded || !received_.empty())
            lose("the worker's channel carried something other than the library's loading report");
        if (!loaded->fault.empty()) {
            worker_.reset();
            // A library that never loaded is unusable for good; one that loaded before costs only
            // this call.
            if (!loadedOnce_) throw LibraryUnusable(loaded->fault);
            throw CallLost("the library could no longer be loaded: " + loaded->fault);
        }
        loadedOnce_ = true;
    }
    call(request(kalmoro::LibraryCall::Create));
}

WorkerSession::Waits WorkerSession::waits() { return {worker_->waitedForCpu(), runnerWaitedForCpu()}; }

// Adds both sides' waits: a worker going from 3 to 5 ms and a runner from 1 to 2 ms give 3 ms. One
// missing reading makes the sum unknown, as on Windows, where there are none.
std::optional<std::chrono::nanoseconds> WorkerSession::waitedSince(const Waits& before)
{
    const Waits now = waits();
    if (!before.worker || !before.runner || !now.worker || !now.runner) return std::nullopt;
    return (*now.worker - *before.worker) + (*now.runner - *before.runner);
}

WorkerSession::Got WorkerSession::measureChannel(Frame& f, Deadline deadline)
{
    // The shortest of a few echoes, less what either side waited for a CPU meanwhile: what
    // the channel costs without the scheduler's noise.
    auto shortest = std::chrono::nanoseconds::max();
    for (int i = 0; i < kEchoes; ++i) {
        const std::uint32_t id = ++nextId_;
        const Waits before = waits();
        const auto start = Clock::now();
        // A failed send counts as a closed channel, so the worker's own ending gets to explain it.
        if (!worker_->send(encodeEcho(id))) return settle(Got::Closed, f, deadline);
        const Got got = settle(next(f, deadline), f, deadline);
        if (got != Got::Frame) return got;
        if (f.header.kind != FrameKind::Echo || f.header.id != id || !f.payload.empty()) return Got::Garbage;
        const auto echo = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        // An echo of 90 µs with 30 µs of waiting counts as 60 µs. Waits longer than the echo give
        // 0 and not a negative time; unknown waits leave the echo whole.
        shortest = std::min(shortest, std::max(echo - waitedSince(before).value_or(std::chrono::nanoseconds(0)), std::chrono::nanoseconds(0)));
    }
    channel_ = shortest;
    return Got::Frame;
}

// Returns only with a checked answer to this very request; a worker that fails on the way is
// dropped through lose.
Answer WorkerSession::call(Request r)
{
    // Comes before the check of worker_, which pause has already dropped by then: the other order
    // would hide the reason. The text stays until create starts a worker, so further calls repeat
    // it.
    if (lostIdle_) lose(*lostIdle_);
    if (!worker_) throw CallLost("the library's worker is not running");
    const std::string function = name(r.call);
    // An end noticed before anything is sent is not this call's doing, so the message names the
    // function called last.
    if (worker_->ended()) lose(death("while no call ran (after " + name(lastFunction_) + ")", false));
    r.id = ++nextId_;
    std::string bytes = encode(r);
    kalmoro::wipe(r.haslo);
    // The time either side waited for a CPU meanwhile is the scheduler's, not the channel's.
    const Waits before = waits();
    const auto start = Clock::now();
    const auto deadline = start + options_.timeout;
    const bool sent = worker_->send(bytes);
    // Wiped whether or not the send succeeded, before the wait for the answer begins.
    kalmoro::wipe(bytes);
    lastFunction_ = r.call;
    Frame f;
    Got got = sent ? next(f, deadline, true) : Got::Closed;
    // Taken before settle, whose wait for the worker's end is no part of the round trip.
    const auto roundTrip = Clock::now() - start;
    got = settle(got, f, deadline);
    // Region 0 means that no guard was hit; such a death goes on to the switch below.
    if (got == Got::Ended && death_ && death_->region != 0) {
        // A fault in a guard: the address names what the library touched.
        const auto region = static_cast<Region>(death_->region);
        worker_->ending();
        lose(guardMessage(r.call, {region, static_cast<Place>(death_->place), death_->distance}, death_->write,
                          argumentLength(r, region)));
    }
    // The limit is in bytes: 268435456 >> 20 gives 256 MB.
    const std::string overLimit =
        "the library used more than " + std::to_string(options_.memoryLimit >> 20) + " MB in " + function;
    switch (got) {
    case Got::TimedOut: lose("no answer from " + function + " in " + seconds(options_.timeout));
    case Got::Ended:
    case Got::Closed: lose(death((death_ && !death_->onCallingThread ? "during " : "in ") + function, true));
    case Got::Garbage: lose("the worker's channel carried something other than the answer to " + function);
    case Got::OverMemory: lose(overLimit);
    case Got::Frame: break;
    }
    auto answer = decodeAnswer(f.header, f.payload);
    // Exactly one answer, to this request: bytes beyond it are not the worker's.
    if (!answer || answer->id != r.id || answer->call != r.call || !received_.empty())
        lose("the worker's channel carried something other than the answer to " + function);
    RemoteCall made{answer->time, std::chrono::duration_cast<std::chrono::nanoseconds>(roundTrip), worker_->usage(),
                    generation_, {}, {}, channel_, waitedSince(before)};
    // Looked at once more after the answer, because a call shorter than one 20 ms slice returns
    // before next has checked its memory at all.
    if (options_.memoryLimit > 0 && made.usage && made.usage->privateBytes > options_.memoryLimit) lose(overLimit);
    for (int i = 1; i < kRegions; ++i) {
        const auto region = static_cast<Region>(i);
        const GuardWrites& w = answer->unguarded[i];
        // writtenBefore is indexed by the place in kBuffers, not by region: the third buffer reads
        // entry 2. The larger of the two counts is taken, so 4 and 9 make one breach of 9, not
        // two.
        const auto buffer = std::find(std::begin(kBuffers), std::end(kBuffers), region);
        const std::uint32_t before =
            std::max(w.before, buffer == std::end(kBuffers) ? 0 : answer->writtenBefore[buffer - std::begin(kBuffers)]);
        const std::size_t length = argumentLength(r, region);
        if (before > 0) made.breaches.push_back(guardMessage(r.call, {region, Place::Before, before}, true, length));
        if (w.into) made.breaches.push_back(guardMessage(r.call, {region, Place::Inside, 0}, true, length));
        if (w.past > 0) made.breaches.push_back(guardMessage(r.call, {region, Place::After, w.past}, true, length));
    }
    ConventionFindings convention = judgeConvention(r.call, answer->convention);
    for (std::string& b : convention.breaches) made.breaches.push_back(std::move(b));
    for (std::string& c : convention.remarks) made.remarks.push_back(std::move(c));
    if (answer->handlerReplaced) made.remarks.push_back(function + " replaced the worker's crash handler; it was put back");
    for (const char* change : answer->changes) {
        // The first empty entry ends the list.
        if (*change == '\0') break;
        made.remarks.push_back(function + " changed " + printable(change) + "; it was put back");
    }
    // Breaches and remarks do not fail the call; they are handed on here. A lost call never gets
    // this far and leaves the previous record in place.
    lastCall_ = std::move(made);
    return std::move(*answer);
}

// Leaves no worker behind, so the next create starts a fresh one. The requests may be closed only
// after the answer to Destroy, as their end is the worker's signal to leave.
void WorkerSession::destroy()
{
    call(request(kalmoro::LibraryCall::Destroy));
    // The worker ends once it has read the end of its requests: the library's destructors
    // (its DLL_PROCESS_DETACH on Windows) run then, within the same deadline.
    worker_->closeRequests();
    // Counted anew: the Destroy call had its own allowance, so with a timeout of 10 s both
    // together may take nearly 20 s.
    const auto deadline = Clock::now() + options_.timeout;
    const std::string after = "after Kalmoro_Destroy";
    // Each path leaves in the first round; a break leads to the message about the worker not
    // ending in time.
    for (;;) {
        Frame f;
        const Got got = next(f, deadline);
        if (got == Got::Frame && f.header.kind == FrameKind::Death) {
            death_ = decodeDeath(f.header, f.payload);
            if (!worker_->waitForEnd(deadline)) break;
            lose(death("as the worker ended, " + after, true));
        }
        if (got == Got::Frame || got == Got::Garbage)
            lose("the worker's channel carried something " + after + "'s answer");
        if (got == Got::TimedOut) break;
        if (got == Got::Closed && !worker_->waitForEnd(deadline)) break;
        const std::string how = worker_->ending();
        // Only exit status 0 gives an empty text; any other ending is a loss even though Destroy
        // was answered.
        if (!how.empty()) lose("the worker did not end well " + after + ": " + how);
        worker_.reset();
        return;
    }
    lose("the worker did not end within " + seconds(options_.timeout) + " of Kalmoro_Destroy");
}

KalmoroBool WorkerSession::login(const char* login, const char* haslo, const char* identyfikator,
                                 std::int32_t oddzial, KalmoroBool lekarz, char* blad)
{
    Request r = request(kalmoro::LibraryCall::Login);
    r.login = login;
    r.haslo = haslo;
    r.identyfikator = identyfikator;
    r.oddzial = oddzial;
    r.lekarz = lekarz;
    const Answer a = call(std::move(r));
    // Copies the whole array, not just the text, so blad must have room for all of it. It stays
    // untouched when the call throws.
    std::memcpy(blad, a.blad, sizeof a.blad);
    return a.loginResult;
}

void WorkerSession::logout() { call(request(kalmoro::LibraryCall::Logout)); }

void WorkerSession::sprawdz(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie,
                            std::uint16_t* dlugosc)
{
    Request r = request(kalmoro::LibraryCall::Sprawdz);
    r.pesel = pesel;
    const Answer a = call(std::move(r));
    *wynik = a.wynik;
    *dlugosc = a.dlugosc;
    // As with blad in login, the caller's buffer must hold the full array.
    std::memcpy(potwierdzenie, a.potwierdzenie, sizeof a.potwierdzenie);
}

// Notes the loss without throwing, so that the wait itself does not fail. The text comes first,
// since death needs the worker that the next line drops.
void WorkerSession::endIdle(const std::string& where)
{
    lostIdle_ = death(where, false);
    worker_.reset();
    received_.clear();
}

// Watches the idle worker for the given time; running out of time is the normal outcome. Only an
// interruption throws from the waiting itself.
void WorkerSession::pause(std::chrono::seconds time, int line)
{
    const auto deadline = Clock::now() + time;
    const std::string where = "while no call ran (during the wait at line " + std::to_string(line) + ")";
    while (worker_ && !lostIdle_) {
        Frame f;
        const Got got = next(f, deadline);
        if (got == Got::TimedOut) return;
        if (got == Got::Frame && f.header.kind == FrameKind::Death) {
            death_ = decodeDeath(f.header, f.payload);
            // Uses the call timeout and not the wait's deadline, so a crash in the last moments of
            // the wait still gets its exit code.
            worker_->waitForEnd(Clock::now() + options_.timeout);
            return endIdle(where);
        }
        // An idle worker has nothing to answer, so whatever else it sends costs it its place.
        if (got == Got::Frame || got == Got::Garbage) {
            lostIdle_ = "the worker's channel carried something " + where;
            worker_.reset();
            return;
        }
        if (got == Got::Ended) return endIdle(where);
        // Closed: the end of the worker follows.
        if (!worker_->waitForEnd(deadline)) return;
        return endIdle(where);
    }
    // No worker to watch: the runner's own sleep, which SIGINT and SIGTERM cut short.
    while (Clock::now() < deadline) {
        if (interruption() != 0) throw RunInterrupted(interruption());
        // Sleeps in slices, so an interruption is noticed within about 50 ms: 120 ms left become
        // 50, 50 and 20.
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(50)));
    }
}

}  // namespace kalmoro::scenarios
