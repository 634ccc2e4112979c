// The library as the runner calls it: each call a request to the worker, which makes it
// with buffers of its own and answers with what the call left in them. Everything else (the
// actions, the save, the judging, the times, the reports) stays in the runner's process,
// which never loads the library, so nothing the library does can reach the judge.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ActionError.h"
#include "Runner.h"
#include "Wire.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {

// The library cannot be used at all: no file, or a function missing.
class LibraryUnusable : public kalmoro::ActionError {
public:
    using ActionError::ActionError;
};

class WorkerSession : public LibraryHost {
public:
    struct Options {
        std::string program;  // this program, started again as each worker
        std::string library;
        std::chrono::seconds timeout{60};  // loading, each call, and the worker's end
        std::uint64_t memoryLimit = 0;     // private bytes the worker may hold; 0: no limit
    };
    explicit WorkerSession(Options options);
    ~WorkerSession() override;

    // The five functions as the runner's actions call them. Each throws CallLost when the
    // call does not come back, RunInterrupted on SIGINT or SIGTERM; create() starts a
    // worker (throwing LibraryUnusable the first time if the library cannot be used), and
    // destroy() waits for its end.
    void create();
    void destroy();
    KalmoroBool login(const char* login, const char* haslo, const char* identyfikator, std::int32_t oddzial,
                      KalmoroBool lekarz, char* blad);
    void logout();
    void sprawdz(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie, std::uint16_t* dlugosc);

    // Ends the worker if one runs, and all its sandbox holds: nothing of the library runs after.
    void end() { worker_.reset(); }

    void pause(std::chrono::seconds time, int line) override;
    std::optional<RemoteCall> lastCall() override { return std::exchange(lastCall_, std::nullopt); }

private:
    struct Frame {
        Header header;
        std::string payload;
    };
    enum class Got { Frame, TimedOut, Ended, Closed, Garbage, OverMemory };
    // The next frame; while `inCall`, the worker's memory is watched against the limit.
    Got next(Frame& frame, std::optional<Deadline> deadline, bool inCall = false);
    bool overMemory();
    // What the worker's end makes of what `next` got: a death notice or a closed channel
    // becomes Ended (or TimedOut while the worker lives on past `deadline`).
    Got settle(Got got, const Frame& frame, Deadline deadline);
    // What the worker's calling thread and the runner's have waited for a CPU so far, and
    // since `before` (nullopt where the system does not count it).
    struct Waits {
        std::optional<std::chrono::nanoseconds> worker, runner;
    };
    Waits waits();
    std::optional<std::chrono::nanoseconds> waitedSince(const Waits& before);
    // The channel's own cost, from the worker's echoes before the library loads; Got::Frame
    // once measured.
    Got measureChannel(Frame& frame, Deadline deadline);
    Answer call(Request request);
    std::unique_ptr<WorkerProcess> startWorker();
    [[noreturn]] void lose(const std::string& why);
    // How the worker ended once it has: `where` says what ran then.
    std::string death(const std::string& where, bool inCall);
    void endIdle(const std::string& where);

    Options options_;
    std::unique_ptr<WorkerProcess> worker_;
    std::string received_;
    std::optional<Death> death_;
    std::optional<std::string> lostIdle_;  // the worker died while no call ran
    std::optional<RemoteCall> lastCall_;
    std::uint32_t nextId_ = 0;
    unsigned generation_ = 0;  // of the worker, counted from 1
    std::chrono::nanoseconds channel_{};  // the current worker's, measured as it started
    bool loadedOnce_ = false;
    kalmoro::LibraryCall lastFunction_ = kalmoro::LibraryCall::Create;
};

}  // namespace kalmoro::scenarios
