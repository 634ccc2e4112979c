#include "ProcessDescriptor_win.h"

#include <aclapi.h>
#include <tlhelp32.h>

#include "FileHandle_win.h"

namespace kalmoro::scenarios {
namespace {

// A SID of one sub-authority, held in place.
class WellKnownSid {
public:
    WellKnownSid(SID_IDENTIFIER_AUTHORITY authority, DWORD rid)
    {
        InitializeSid(&sid_, &authority, 1);
        *GetSidSubAuthority(&sid_, 0) = rid;
    }
    PSID get() { return &sid_; }

private:
    SID sid_{};
};

DWORD protect(HANDLE object, DWORD denied, DWORD leftOpen)
{
    WellKnownSid everyone(SECURITY_WORLD_SID_AUTHORITY, SECURITY_WORLD_RID);
    // Takes the place of what an owner may do whatever the DACL says (read it and change it).
    WellKnownSid ownerRights(SECURITY_CREATOR_SID_AUTHORITY, SECURITY_CREATOR_OWNER_RIGHTS_RID);
    alignas(DWORD) unsigned char bytes[256];
    auto* acl = reinterpret_cast<ACL*>(bytes);
    if (!InitializeAcl(acl, sizeof bytes, ACL_REVISION) ||
        !AddAccessDeniedAce(acl, ACL_REVISION, denied, everyone.get()) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, READ_CONTROL, ownerRights.get()) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, leftOpen, everyone.get()))
        return GetLastError();
    const DWORD error =
        SetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    if (error != ERROR_SUCCESS) return error;
    // Wine takes no OWNER RIGHTS entry and lets the owner change the DACL whatever it says;
    // there the owner becomes the system, which no process of a run is. Windows refuses
    // that owner to a process without SeRestorePrivilege, and has the entry.
    WellKnownSid system({SECURITY_NT_AUTHORITY}, SECURITY_LOCAL_SYSTEM_RID);
    SetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, system.get(), nullptr, nullptr, nullptr);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD protectProcess(HANDLE process) { return protect(process, kProcessDenied, kProcessLeftOpen); }

DWORD protectThread(HANDLE thread) { return protect(thread, kThreadDenied, kThreadLeftOpen); }

DWORD protectRunnerProcess()
{
    static const DWORD processError = protectProcess(GetCurrentProcess());
    // The system lists threads only for all processes at once. One already protected can no
    // longer be opened to change its descriptor.
    const DWORD self = GetCurrentProcessId();
    const kalmoro::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    if (snapshot.valid() && Thread32First(snapshot.get(), &entry)) {
        do {
            if (entry.th32OwnerProcessID != self) continue;
            const HANDLE thread = OpenThread(WRITE_DAC | WRITE_OWNER, FALSE, entry.th32ThreadID);
            if (thread == nullptr) continue;
            protectThread(thread);
            CloseHandle(thread);
        } while (Thread32Next(snapshot.get(), &entry));
    }
    return processError;
}

}  // namespace kalmoro::scenarios
