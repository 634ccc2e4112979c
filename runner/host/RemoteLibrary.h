// The runner's own definitions of the library's five functions (RemoteLibrary.cpp, linked
// into the program alone): each passes its call on to the worker of the session in use, so
// that the tester's actions run here unchanged while the library lives in the worker.
#pragma once

namespace kalmoro::scenarios {

class WorkerSession;

// The session the five functions call through from now on.
void useSession(WorkerSession* session);

}  // namespace kalmoro::scenarios
