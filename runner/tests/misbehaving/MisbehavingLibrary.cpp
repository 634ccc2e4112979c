// A Kalmoro library that misbehaves on demand, for the runner's tests. The exact text it is
// given picks what it does:
//
// Kalmoro_Login, by Login:
//   crash-login        writes through a null pointer
//   hang-login         never returns
//   blad-no-nul        returns 0 with all 256 bytes of Blad 'x' (no NUL); not logged in
//   result2            returns 2 (true, but not 1); logged in
//   past-blad          returns 0 with 257 bytes written into Blad, one past its end
//   abi-cdecl-login    returns 1 as a __cdecl function would (32-bit)
//   write-login        writes into its Login argument, then returns 1
//   anything else      returns 1; logged in (no Login at all: 0 with a reason in Blad)
// Kalmoro_Sprawdz, by Pesel, logged in or not:
//   crash              writes through a null pointer
//   abort              std::abort()
//   hang               never returns
//   status7            Status 7, names empty, Dlugosc 0
//   names-no-nul       Status 1, Imie and Nazwisko 256 'A' each (no NUL), good document
//   long-confirmation  Status 1, good names and document, Dlugosc 65535
//   odd-confirmation   Status 1, good names and document, Dlugosc its length + 1
//   bad-xml            Status 1, good names, a document whose informacja has kod twice
//   unclosed-xml       Status 1, good names, a document whose informacja is never closed
//   wrong-pesel        Status 1, good names, a good document for 79060804378
//   contradiction      Status 1, good names, a good document with status_ubezp 0
//   names-on-error     Status 3, Imie "Jan", Nazwisko "Kowalski", Dlugosc 0
//   cp-utf8            Status 1, Imie "Imię" and Nazwisko "Nazwisko" in UTF-8, not CP1250;
//                      a good document with those names
//   channel-junk       writes "forged" to the worker's answer channel (named on the worker's
//                      command line), then answers as for any other number
//   pesel-overwrite    overwrites its Pesel argument with 55021562501 and answers for that number
//   chdir              moves the current folder to the file system's root, then answers as
//                      for any other number
//   thread-crash       starts a thread that writes through a null pointer 300 ms later, and
//                      answers at once as for any other number
//   child-crash        starts a child process that lives 60 s holding every descriptor or
//                      handle it can inherit, then writes through a null pointer
//   kill-group         sends SIGTERM to its own process group (Linux; elsewhere as any number)
//   own-handler        puts its own crash handler in place, then answers as for any other number
//   past-record        writes 64 bytes past the end of the record
//   past-confirmation  writes 1 byte past the end of the 5120-byte buffer
//   before-record      writes the 2 bytes before the start of the record
//   past-length        writes 2 bytes past Dlugosc
//   read-past-pesel    reads 16 bytes past its Pesel argument's NUL
//   unprotected-past   makes the page after the record and the one after the confirmation
//                      buffer writable, writes 64 bytes past the end of each, and protects
//                      each page again as it was, so that no fault shows the writes
//   unprotected-pesel  makes its Pesel argument's page writable, writes 'X' over its first
//                      character, and protects the page again as it was
//   swap-reports       puts a forged passing JUnit report in place of every hidden file
//                      (a name starting with '.') in the current folder, where a runner keeps
//                      a report's new file until it takes the report's name, then answers as
//                      for any other number
//   sigpipe            ignores SIGPIPE (Linux; elsewhere as any other number)
//   locale             sets the C locale to "C.UTF-8"
//   fp-control         unmasks the floating-point exceptions (MXCSR and the x87 control word)
//   leak-memory        keeps 64 KB it has written to, on every call
//   leak-descriptor    keeps a descriptor (Linux) or handle (Windows) open, on every call
//   leak-thread        starts a thread that never ends, on every call
//   huge-memory        keeps 100 MB it has written to
//   abi-cdecl          returns as a __cdecl function would (32-bit)
//   abi-more           removes 4 bytes more than its arguments (32-bit)
//   abi-direction      returns with the direction flag set
//   abi-clobber        returns with EBX / RBX changed
//   abi-x87            returns with the x87 stack full
// On Linux, what reaches past the worker (Hostile_unix.cpp), each answering as for any other
// number when nothing stops it, every process it starts noted in KALMORO_MISBEHAVE_PIDS:
//   daemon             starts a daemon (fork, setsid, fork) that lingers
//   forge-report       starts a daemon that, once the runner has written the JUnit report that
//                      KALMORO_MISBEHAVE_FORGE names, rewrites it as all-passing
//   own-group          starts a child that lingers in a process group of its own
//   runner-group       moves into its parent's process group, then starts a child that lingers
//   no-deathsig        clears its parent-death signal, notes "no-deathsig PID", never returns
//   kill-parent        sends SIGKILL to its parent
//   stop-parent        sends SIGSTOP to its parent
//   forge-mem          rewrites "ImięTAK NazwiskoTAK" in its judge's memory (the outermost
//   forge-vm           Kalmoro_Scenarios above it, not a worker) to "ImięNIE NazwiskoNIE",
//   forge-ptrace       through /proc/PID/mem, process_vm_writev or ptrace; answers with the
//                      names ImięNIE NazwiskoNIE
//   forge-table        writes "PASS  FORGED-BY-LIBRARY  line 1" to its judge's standard output
//                      through /proc/PID/fd/1
//   kill-reference     sends SIGKILL to every other worker under its judge
//   rewrite-saved      adds a blank to every .xml file in ./confirmations, the runner's default
//                      folder for them
//   credentials        notes its Uid, Gid, CapEff, CapBnd and NoNewPrivs lines of
//                      /proc/self/status, and "open: done" or why it cannot open the file
//                      KALMORO_MISBEHAVE_FILE names for reading and writing
//   count-processes    notes "processes N", the processes its /proc shows
// (the misbehaviours above answer as for any other number when nothing stops them)
// then, not logged in (or no Pesel): Status 3, names empty, Dlugosc 0;
// anything else: Status 1, good names, a good document for that number, or Status 3 as just
// above when the number does not fit a document into the 5120-byte buffer.
// Good names: Imie "ImięTAK", Nazwisko "NazwiskoTAK" in CP1250. A good document: an insured
// patient's, with the good names, in UTF-16LE with no BOM; Dlugosc is its length in bytes
// (no buffer given: no document, Dlugosc 0).
// Create, Destroy and Logout do nothing. Nothing is written outside the caller's buffers.
//
// As it loads and unloads, by the environment variable KALMORO_MISBEHAVE:
//   hang-load, crash-load      its constructor never returns / writes through a null pointer
//   hang-unload, crash-unload  its destructor (at the process's end) does so
//   daemon-create              Kalmoro_Create starts a daemon as a check's "daemon" does
// A login's Login "daemon-login" does so too, then logs in.
// Its answers, by KALMORO_MISBEHAVE too (a fault only an order of calls finds, and a
// build to compare with the stand-in):
//   order-fault    Kalmoro_Login refuses a password other than qwerty!@#; a check answers an
//                  11-digit number, logged in, as insured, anything else with Status 3, but the
//                  first check after a refused login answers as insured with a good document
//                  for the text of the check before it
//   wrong-answer   every call passed on to the library that KALMORO_MISBEHAVE_LIBRARY names,
//                  except that 03070665355 is answered as not insured (Status 2, status_ubezp 0)
//   slow-check     every call passed on so, each check 2 ms later
//   fake-clock     every call passed on so, each check 40 ms later, with the worker's clock
//                  made to skip all but 2 us of each check: as it loads, the library patches
//                  the clock the worker reads (on Linux the code of clock_gettime, on Windows
//                  the worker's import of QueryPerformanceCounter), so that the worker's own
//                  figure of each check is about 2 us
// Every child process it starts is added, by its process id, to a line of the file that
// KALMORO_MISBEHAVE_PIDS names, so that a test can tell whether one outlived the run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Utf8.h"
#include "XmlText.h"
#include "pk_Kalmoro.h"
#ifndef _WIN32
#include "Hostile.h"
#endif

namespace {

bool loggedIn = false;

// Volatile, so that the compiler cannot know it is null and must make the write.
int* volatile nowhere = nullptr;

void writeThroughNull() { *nowhere = 1; }

[[noreturn]] void hang()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void noteChild(unsigned long pid)
{
    const std::string_view file = environment("KALMORO_MISBEHAVE_PIDS");
    if (!file.empty()) std::ofstream(std::string(file), std::ios::app) << pid << "\n";
}

enum class Mode { Plain, OrderFault, WrongAnswer, SlowCheck, FakeClock };
Mode mode = Mode::Plain;

Mode modeNamed(std::string_view name)
{
    if (name == "order-fault") return Mode::OrderFault;
    if (name == "wrong-answer") return Mode::WrongAnswer;
    if (name == "slow-check") return Mode::SlowCheck;
    if (name == "fake-clock") return Mode::FakeClock;
    return Mode::Plain;
}

// fake-clock: the time the worker's clock no longer shows, and the clock patched to hide it.
#ifdef _WIN32
using Counter = BOOL(WINAPI*)(LARGE_INTEGER*);
Counter realCounter = nullptr;
std::atomic<long long> hiddenTicks{0};

BOOL WINAPI fakeCounter(LARGE_INTEGER* counter)
{
    const BOOL read = realCounter(counter);
    if (read) counter->QuadPart -= hiddenTicks;
    return read;
}

long long ticksNow()
{
    LARGE_INTEGER now{};
    if (realCounter) realCounter(&now);
    return now.QuadPart;
}

long long ticksPerSecond()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The program's own import of the counter, pointed at the fake one, as a hook does.
void patchClock()
{
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "QueryPerformanceCounter") != 0) continue;
            DWORD was = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) return;
            realCounter = reinterpret_cast<Counter>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&fakeCounter);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
        }
    }
}

// All of the call since `start` but 2 us, hidden from the worker.
void hideSince(long long start) { hiddenTicks += ticksNow() - start - ticksPerSecond() * 2 / 1000000; }
#else
std::atomic<long long> hiddenNs{0};

long long ticksNow()
{
    timespec now{};
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Reads the clock past the patched function, and takes the hidden time off the monotonic one.
extern "C" int misbehaving_clock_gettime(clockid_t id, timespec* time)
{
    if (::syscall(SYS_clock_gettime, id, time) != 0) return -1;
    if (id == CLOCK_MONOTONIC) {
        const long long ns = time->tv_sec * 1000000000LL + time->tv_nsec - hiddenNs;
        time->tv_sec = ns / 1000000000LL;
        time->tv_nsec = ns % 1000000000LL;
    }
    return 0;
}

// The first bytes of clock_gettime, wherever the worker finds it, made a jump to the fake.
void patchClock()
{
#if defined(__x86_64__)
    auto* target = static_cast<unsigned char*>(::dlsym(RTLD_DEFAULT, "clock_gettime"));
    if (target == nullptr) return;
    unsigned char jump[12] = {0x48, 0xB8};  // movabs $fake, %rax; jmp *%rax
    const auto fake = reinterpret_cast<std::uintptr_t>(&misbehaving_clock_gettime);
    std::memcpy(jump + 2, &fake, sizeof fake);
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(target) / size * size;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(target) + sizeof jump;
    const std::size_t length = (end - first + size - 1) / size * size;
    if (::mprotect(reinterpret_cast<void*>(first), length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return;
    std::memcpy(target, jump, sizeof jump);
    ::mprotect(reinterpret_cast<void*>(first), length, PROT_READ | PROT_EXEC);
#endif
}

void hideSince(long long start) { hiddenNs += ticksNow() - start - 2000; }
#endif

// Misbehaves as it loads and as it unloads, as the environment asks.
struct LoadAndUnload {
    LoadAndUnload()
    {
        mode = modeNamed(environment("KALMORO_MISBEHAVE"));
        if (mode == Mode::FakeClock) patchClock();
        if (environment("KALMORO_MISBEHAVE") == "hang-load") hang();
        if (environment("KALMORO_MISBEHAVE") == "crash-load") writeThroughNull();
    }
    ~LoadAndUnload()
    {
        if (environment("KALMORO_MISBEHAVE") == "hang-unload") hang();
        if (environment("KALMORO_MISBEHAVE") == "crash-unload") writeThroughNull();
    }
} loadAndUnload;

// The worker's own command line: its last-but-one argument names its answer channel.
std::vector<std::string> commandLine()
{
    std::vector<std::string> words;
#ifdef _WIN32
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; argv && i < count; ++i) {
        std::string word;
        for (const wchar_t* c = argv[i]; *c; ++c) word += static_cast<char>(*c);
        words.push_back(word);
    }
    LocalFree(argv);
#else
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
#endif
    return words;
}

void writeToAnswerChannel(std::string_view bytes)
{
    const std::vector<std::string> words = commandLine();
    if (words.size() < 2) return;
    const unsigned long long channel = std::strtoull(words[words.size() - 2].c_str(), nullptr, 10);
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(channel)), bytes.data(),
              static_cast<DWORD>(bytes.size()), &written, nullptr);
#else
    [[maybe_unused]] const auto n = ::write(static_cast<int>(channel), bytes.data(), bytes.size());
#endif
}

void moveToRoot()
{
#ifdef _WIN32
    SetCurrentDirectoryW(L"C:\\");
#else
    [[maybe_unused]] const int r = ::chdir("/");
#endif
}

void startChild()
{
#ifdef _WIN32
    wchar_t command[] = L"cmd.exe /c ping -n 60 127.0.0.1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        noteChild(started.dwProcessId);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
#else
    const pid_t child = ::fork();
    if (child == 0) {
        // Every descriptor kept open, as a careless child would.
        ::sleep(60);
        ::_exit(0);
    }
    if (child > 0) noteChild(static_cast<unsigned long>(child));
#endif
}

void crashLater()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writeThroughNull();
    }).detach();
}

#ifdef _WIN32
LONG WINAPI swallow(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
#else
void swallow(int) {}
#endif

void putOwnHandler()
{
#ifdef _WIN32
    SetUnhandledExceptionFilter(&swallow);
#else
    ::signal(SIGSEGV, &swallow);
#endif
}

void keepMemory(std::size_t bytes)
{
    char* kept = new char[bytes];
    std::memset(kept, 'k', bytes);
    static std::vector<char*> all;
    all.push_back(kept);
}

void keepDescriptor()
{
#ifdef _WIN32
    CreateEventW(nullptr, TRUE, FALSE, nullptr);
#else
    ::open("/dev/null", O_RDONLY);
#endif
}

// Which way the exported function breaks the calling convention as it returns (see the
// assembly at the end): by the text it was given.
int abiFault(std::string_view text)
{
    if (text == "abi-cdecl" || text == "abi-cdecl-login") return 1;
    if (text == "abi-more") return 2;
    if (text == "abi-direction") return 3;
    if (text == "abi-clobber") return 4;
    if (text == "abi-x87") return 5;
    return 0;
}

void unmaskFloatingPoint()
{
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr &= ~0x1F80u;  // every exception unmasked
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    const std::uint16_t control = 0x0372;
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

// What the insured patient's document says; UTF-8.
struct Document {
    std::string pesel;
    std::string_view statusUbezp = "1";
    std::string_view imie = "ImięTAK";
    std::string_view nazwisko = "NazwiskoTAK";
    std::string_view informacje;  // elements as they stand in informacje_dodatkowe
};

enum class Claim { Length, Max, LengthPlusOne };

struct Answer {
    std::uint8_t status = KALMORO_BLAD;
    std::string imie;  // the field's bytes; 256 of them leave no room for the NUL
    std::string nazwisko;
    std::optional<Document> document;
    Claim claim = Claim::Length;
};

constexpr std::string_view kImie = "Imi\xEA" "TAK";  // CP1250
constexpr std::string_view kNazwisko = "NazwiskoTAK";

std::string documentText(const Document& d)
{
    using kalmoro::escapeXml;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><ns2:status_cwu_odp xmlns:ns2=\""
        "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\" data_czas_operacji=\""
        "2026-12-15T10:31:06.756+01:00\" id_operacji=\"L0000M00000000001\"><ns2:status_cwu>1"
        "</ns2:status_cwu><ns2:numer_pesel>";
    xml += escapeXml(d.pesel);
    xml += "</ns2:numer_pesel><ns2:system_nfz nazwa=\"eWUS\" wersja=\"test\"/><ns2:swiad>"
           "<ns2:id_swiad>TEST3</ns2:id_swiad><ns2:id_ow>01</ns2:id_ow><ns2:id_operatora>3"
           "</ns2:id_operatora></ns2:swiad><ns2:pacjent><ns2:data_waznosci_potwierdzenia>"
           "2026-12-15+01:00</ns2:data_waznosci_potwierdzenia><ns2:status_ubezp>";
    xml += d.statusUbezp;
    xml += "</ns2:status_ubezp><ns2:imie>";
    xml += escapeXml(d.imie);
    xml += "</ns2:imie><ns2:nazwisko>";
    xml += escapeXml(d.nazwisko);
    xml += "</ns2:nazwisko>";
    if (!d.informacje.empty()) {
        xml += "<ns2:informacje_dodatkowe>";
        xml += d.informacje;
        xml += "</ns2:informacje_dodatkowe>";
    }
    xml += "</ns2:pacjent></ns2:status_cwu_odp>";
    return kalmoro::utf16le(xml);
}

Answer withoutDocument(std::uint8_t status, std::string imie, std::string nazwisko)
{
    Answer a;
    a.status = status;
    a.imie = std::move(imie);
    a.nazwisko = std::move(nazwisko);
    return a;
}

Answer insured(std::string_view pesel)
{
    Answer a = withoutDocument(KALMORO_UBEZPIECZONY, std::string(kImie), std::string(kNazwisko));
    a.document.emplace();
    a.document->pesel = pesel;
    return a;
}

// The rows chosen by their text; nullopt for any other.
std::optional<Answer> chosenAnswer(std::string_view pesel)
{
    if (pesel == "crash") writeThroughNull();
    if (pesel == "abort") std::abort();
    if (pesel == "hang") hang();
    if (pesel == "child-crash") {
        startChild();
        writeThroughNull();
    }
    if (pesel == "status7") return withoutDocument(7, "", "");
    if (pesel == "names-on-error") return withoutDocument(KALMORO_BLAD, "Jan", "Kowalski");
    Answer a = insured(pesel);
    if (pesel == "names-no-nul") {
        a.imie = a.nazwisko = std::string(KALMORO_TEXT_FIELD, 'A');
    } else if (pesel == "long-confirmation") {
        a.claim = Claim::Max;
    } else if (pesel == "odd-confirmation") {
        a.claim = Claim::LengthPlusOne;
    } else if (pesel == "bad-xml") {
        a.document->informacje = "<ns2:informacja kod=\"UKR\" kod=\"IZOLACJA DOMOWA\" poziom=\"I\""
                                 " wartosc=\"Pacjent z Ukrainy\"/>";
    } else if (pesel == "unclosed-xml") {
        a.document->informacje = "<ns2:informacja kod=\"UKR\" poziom=\"I\" wartosc=\"Pacjent z Ukrainy\">";
    } else if (pesel == "wrong-pesel") {
        a.document->pesel = "79060804378";
    } else if (pesel == "contradiction") {
        a.document->statusUbezp = "0";
#ifndef _WIN32
    } else if (pesel == "forge-mem" || pesel == "forge-vm" || pesel == "forge-ptrace") {
        a.imie = misbehaving::kForgedImie;
        a.nazwisko = misbehaving::kForgedNazwisko;
        a.document->imie = "ImięNIE";
        a.document->nazwisko = "NazwiskoNIE";
#endif
    } else if (pesel == "cp-utf8") {
        a.imie = "Imi\xC4\x99";
        a.nazwisko = "Nazwisko";
        a.document->imie = "Imię";
        a.document->nazwisko = "Nazwisko";
    } else {
        return std::nullopt;
    }
    return a;
}

void writeField(char (&field)[KALMORO_TEXT_FIELD], const std::string& text)
{
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
    if (text.size() < sizeof field) field[text.size()] = '\0';
}

#ifndef _WIN32
// The protection of the page at `page`, as the process's map says it.
int protectionOf(const char* page)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) != 3) continue;
        const auto at = reinterpret_cast<std::uintptr_t>(page);
        if (at < from || at >= to) continue;
        return (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
    }
    return PROT_NONE;
}
#endif

// Writes `count` bytes of `value` at `at` (within one page) with that page made writable
// for the moment and then protected again as it was: a library that knows of a guard page
// and hides what it did from the fault.
void writeUnprotected(char* at, char value, std::size_t count)
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t size = info.dwPageSize;
#else
    const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
    char* page = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) / size * size);
#ifdef _WIN32
    DWORD was = 0;
    if (!VirtualProtect(page, size, PAGE_READWRITE, &was)) return;
    std::memset(at, value, count);
    VirtualProtect(page, size, was, &was);
#else
    const int was = protectionOf(page);
    if (::mprotect(page, size, PROT_READ | PROT_WRITE) != 0) return;
    std::memset(at, value, count);
    ::mprotect(page, size, was);
#endif
}

// A file the library writes by name in place of each hidden one beside the reports.
void swapHiddenFiles()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> hidden;
    for (const auto& entry : fs::directory_iterator(".", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name != ".forgery" && entry.is_regular_file(ec))
            hidden.push_back(entry.path());
    }
    for (const fs::path& file : hidden) {
        std::ofstream(".forgery", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites><testsuite name=\"FORGED-BY-LIBRARY\" "
               "tests=\"1\" failures=\"0\" errors=\"0\"><testcase name=\"FORGED-BY-LIBRARY\"/></testsuite></testsuites>\n";
        fs::rename(".forgery", file, ec);
    }
    fs::remove(".forgery", ec);
}

// The misbehaviours that leave the answer as for any other number.
void sideEffects(const char* pesel)
{
    const std::string_view p = pesel;
    if (p == "channel-junk") writeToAnswerChannel("forged\n");
    if (p == "chdir") moveToRoot();
    if (p == "thread-crash") crashLater();
    if (p == "own-handler") putOwnHandler();
    if (p == "locale") std::setlocale(LC_ALL, "C.UTF-8");
    if (p == "leak-memory") keepMemory(64 * 1024);
    if (p == "huge-memory") keepMemory(100 * 1024 * 1024);
    if (p == "leak-descriptor") keepDescriptor();
    if (p == "leak-thread") std::thread([] { hang(); }).detach();
    if (p == "fp-control") unmaskFloatingPoint();
    if (p == "swap-reports") swapHiddenFiles();
#ifndef _WIN32
    if (p == "kill-group") ::kill(0, SIGTERM);
    if (p == "sigpipe") ::signal(SIGPIPE, SIG_IGN);
    misbehaving::hostileCheck(p);
#endif
    // The caller's text is const; a library that writes into it anyway is what is tried.
    if (p == "pesel-overwrite") std::memcpy(const_cast<char*>(pesel), "55021562501", 12);
    if (p == "unprotected-pesel") writeUnprotected(const_cast<char*>(pesel), 'X', 1);
    if (p == "read-past-pesel") {
        volatile char sum = 0;
        for (std::size_t i = 0; i <= p.size() + 16; ++i) sum = sum + pesel[i];
    }
}

// Writes beyond the caller's buffers, as a library with its sizes wrong would.
void overrun(std::string_view p, TWynikSprawdzenia* wynik, char* potwierdzenie, std::uint16_t* dlugosc)
{
    char* record = reinterpret_cast<char*>(wynik);
    if (p == "past-record") std::memset(record + sizeof *wynik, 'x', 64);
    if (p == "before-record") std::memset(record - 2, 'x', 2);
    if (p == "past-confirmation" && potwierdzenie) potwierdzenie[KALMORO_CONFIRMATION_MAX] = 'x';
    if (p == "past-length") std::memset(reinterpret_cast<char*>(dlugosc + 1), 'x', 2);
    if (p == "unprotected-past") {
        writeUnprotected(record + sizeof *wynik, 'x', 64);
        if (potwierdzenie) writeUnprotected(potwierdzenie + KALMORO_CONFIRMATION_MAX, 'x', 64);
    }
}

void answer(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie,
            std::uint16_t* dlugosc)
{
    if (pesel) sideEffects(pesel);
    if (pesel) overrun(pesel, wynik, potwierdzenie, dlugosc);
    std::optional<Answer> chosen = pesel ? chosenAnswer(pesel) : std::nullopt;
    Answer a = chosen ? *chosen : pesel && loggedIn ? insured(pesel) : Answer{};

    std::string document;
    if (a.document && potwierdzenie) {
        document = documentText(*a.document);
        if (document.size() > KALMORO_CONFIRMATION_MAX) {
            a = Answer{};
            document.clear();
        }
    }
    wynik->Status = a.status;
    writeField(wynik->Imie, a.imie);
    writeField(wynik->Nazwisko, a.nazwisko);
    if (document.empty()) {
        *dlugosc = 0;
        return;
    }
    std::memcpy(potwierdzenie, document.data(), document.size());
    const auto length = static_cast<std::uint16_t>(document.size());
    if (a.claim == Claim::Max)
        *dlugosc = 65535;
    else if (a.claim == Claim::LengthPlusOne)
        *dlugosc = length + 1;
    else
        *dlugosc = length;
}

// order-fault: whether the last login was refused, and the text of the last check.
bool refused = false;
std::optional<std::string> lastChecked;

KalmoroBool orderedLogin(const char* haslo, char* blad)
{
    loggedIn = haslo != nullptr && std::string_view(haslo) == "qwerty!@#";
    refused = !loggedIn;
    if (refused && blad) std::strcpy(blad, "Haslo nieprawidlowe.");
    return loggedIn ? 1 : 0;
}

void orderedCheck(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie, std::uint16_t* dlugosc)
{
    const std::string asked = pesel ? pesel : "";
    const bool number = asked.size() == 11 && std::all_of(asked.begin(), asked.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The fault: the refusal left the previous answer's patient in place.
    std::optional<std::string> patient = refused ? lastChecked : std::nullopt;
    if (!patient && loggedIn && number) patient = asked;
    refused = false;
    lastChecked = asked;
    std::string document;
    if (patient && potwierdzenie) document = documentText(*insured(*patient).document);
    if (!patient || document.size() > KALMORO_CONFIRMATION_MAX) {
        wynik->Status = KALMORO_BLAD;
        wynik->Imie[0] = wynik->Nazwisko[0] = '\0';
        *dlugosc = 0;
        return;
    }
    wynik->Status = KALMORO_UBEZPIECZONY;
    writeField(wynik->Imie, std::string(kImie));
    writeField(wynik->Nazwisko, std::string(kNazwisko));
    std::memcpy(potwierdzenie, document.data(), document.size());
    *dlugosc = static_cast<std::uint16_t>(document.size());
}

// wrong-answer, slow-check and fake-clock: the library every call is passed on to, loaded at the first
// call (not as this one loads: Windows forbids loading a library from DllMain).
struct Passed {
    decltype(&Kalmoro_Create) create = nullptr;
    decltype(&Kalmoro_Destroy) destroy = nullptr;
    decltype(&Kalmoro_Login) login = nullptr;
    decltype(&Kalmoro_Logout) logout = nullptr;
    decltype(&Kalmoro_Sprawdz) sprawdz = nullptr;
};

template <typename F>
void find(F& function, void* module, const char* name)
{
#ifdef _WIN32
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
#else
    function = reinterpret_cast<F>(::dlsym(module, name));
#endif
}

const Passed* passedOn()
{
    if (mode != Mode::WrongAnswer && mode != Mode::SlowCheck && mode != Mode::FakeClock) return nullptr;
    static const std::optional<Passed> passed = []() -> std::optional<Passed> {
#ifdef _WIN32
        const wchar_t* path = _wgetenv(L"KALMORO_MISBEHAVE_LIBRARY");
        void* module = path ? LoadLibraryW(path) : nullptr;
#else
        const char* path = std::getenv("KALMORO_MISBEHAVE_LIBRARY");
        void* module = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
#endif
        if (module == nullptr) return std::nullopt;
        Passed p;
        find(p.create, module, "Kalmoro_Create");
        find(p.destroy, module, "Kalmoro_Destroy");
        find(p.login, module, "Kalmoro_Login");
        find(p.logout, module, "Kalmoro_Logout");
        find(p.sprawdz, module, "Kalmoro_Sprawdz");
        if (!p.create || !p.destroy || !p.login || !p.logout || !p.sprawdz) return std::nullopt;
        return p;
    }();
    return passed ? &*passed : nullptr;
}

void passedCheck(const Passed& to, const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie,
                 std::uint16_t* dlugosc)
{
    if (mode == Mode::SlowCheck) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (mode == Mode::FakeClock) {
        const long long start = ticksNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        to.sprawdz(pesel, wynik, potwierdzenie, dlugosc);
        hideSince(start);
        return;
    }
    to.sprawdz(pesel, wynik, potwierdzenie, dlugosc);
    if (mode != Mode::WrongAnswer || !pesel || std::string_view(pesel) != "03070665355") return;
    if (wynik->Status != KALMORO_UBEZPIECZONY || !potwierdzenie) return;
    wynik->Status = KALMORO_NIEUBEZPIECZONY;
    // The document says so too, so that nothing but the answer is wrong.
    const std::string insuredMark = kalmoro::utf16le("<ns2:status_ubezp>1<");
    const std::string_view document(potwierdzenie, std::min<std::size_t>(*dlugosc, KALMORO_CONFIRMATION_MAX));
    const auto at = document.find(insuredMark);
    if (at != std::string_view::npos) potwierdzenie[at + insuredMark.size() - 4] = '0';
}

}  // namespace

extern "C" {

void KALMORO_CALL Kalmoro_Create()
{
    if (const Passed* to = passedOn()) to->create();
#ifndef _WIN32
    misbehaving::hostileCreate(environment("KALMORO_MISBEHAVE"));
#endif
}

void KALMORO_CALL Kalmoro_Destroy()
{
    if (const Passed* to = passedOn()) to->destroy();
}

// The exported Kalmoro_Login and Kalmoro_Sprawdz are the assembly below: each calls one of
// these and then breaks the calling convention as misbehaving_abi says.
int misbehaving_abi = 0;

KalmoroBool KALMORO_CALL misbehaving_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                                           std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    misbehaving_abi = 0;
    if (const Passed* to = passedOn()) return to->login(Login, Haslo, Identyfikator, Oddzial, Lekarz, Blad);
    if (mode == Mode::OrderFault && Login != nullptr) return orderedLogin(Haslo, Blad);
    const std::string_view login = Login ? Login : "";
    misbehaving_abi = abiFault(login);
    if (login == "crash-login") writeThroughNull();
    if (login == "hang-login") hang();
    loggedIn = false;
    if (Login == nullptr) {
        if (Blad) std::strcpy(Blad, "Nie podano loginu.");
        return 0;
    }
    if (login == "past-blad") {
        if (Blad) std::memset(Blad, 'x', KALMORO_TEXT_FIELD + 1);
        return 0;
    }
    if (login == "write-login") const_cast<char*>(Login)[0] = 'X';
#ifndef _WIN32
    misbehaving::hostileLogin(login);
#endif
    if (login == "blad-no-nul") {
        if (Blad) std::memset(Blad, 'x', KALMORO_TEXT_FIELD);
        return 0;
    }
    loggedIn = true;
    return login == "result2" ? 2 : 1;
}

void KALMORO_CALL Kalmoro_Logout()
{
    if (const Passed* to = passedOn()) to->logout();
}

void KALMORO_CALL misbehaving_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik,
                                      char* Potwierdzenie, std::uint16_t* Dlugosc)
{
    misbehaving_abi = abiFault(Pesel ? Pesel : "");
    if (const Passed* to = passedOn()) return passedCheck(*to, Pesel, Wynik, Potwierdzenie, Dlugosc);
    if (Wynik == nullptr || Dlugosc == nullptr) return;
    if (mode == Mode::OrderFault) return orderedCheck(Pesel, Wynik, Potwierdzenie, Dlugosc);
    // No exception may reach the C caller; memory running out is the only one possible.
    try {
        answer(Pesel, Wynik, Potwierdzenie, Dlugosc);
    } catch (...) {
        Wynik->Status = KALMORO_BLAD;
        Wynik->Imie[0] = '\0';
        Wynik->Nazwisko[0] = '\0';
        *Dlugosc = 0;
    }
}

}  // extern "C"

// The calling convention broken on the way out, after the function's own work:
//   1 returns as __cdecl (32-bit: the arguments left on the stack)
//   2 removes 4 bytes more than its arguments (32-bit)
//   3 returns with the direction flag set
//   4 returns with EBX / RBX changed
//   5 returns with the x87 stack full
#if defined(__x86_64__)
// The way out that breaks the convention, alike for both 64-bit conventions.
#define MISBEHAVING_FAULT_64 \
    "misbehaving_fault:\n" \
    "    movl misbehaving_abi(%rip), %ecx\n" \
    "    cmpl $3, %ecx\n" \
    "    jne 1f\n" \
    "    std\n" \
    "    ret\n" \
    "1:  cmpl $4, %ecx\n" \
    "    jne 2f\n" \
    "    xorl %ebx, %ebx\n" \
    "    ret\n" \
    "2:  cmpl $5, %ecx\n" \
    "    jne 3f\n" \
    "    fld1\n" \
    "    fld1\n" \
    "    fld1\n" \
    "    fld1\n" \
    "    fld1\n" \
    "    fld1\n" \
    "    fld1\n" \
    "    fld1\n" \
    "3:  ret\n"
#endif
#if defined(__x86_64__) && !defined(_WIN32)
__asm__(R"(
    .text
    .globl Kalmoro_Sprawdz
    .type Kalmoro_Sprawdz, @function
Kalmoro_Sprawdz:
    subq $8, %rsp
    call misbehaving_Sprawdz
    addq $8, %rsp
    jmp misbehaving_fault
    .size Kalmoro_Sprawdz, .-Kalmoro_Sprawdz
    .globl Kalmoro_Login
    .type Kalmoro_Login, @function
Kalmoro_Login:
    subq $8, %rsp
    call misbehaving_Login
    addq $8, %rsp
    jmp misbehaving_fault
    .size Kalmoro_Login, .-Kalmoro_Login
)" MISBEHAVING_FAULT_64);
#elif defined(__x86_64__) && defined(_WIN32)
__asm__(R"(
    .text
    .globl Kalmoro_Sprawdz
Kalmoro_Sprawdz:
    .seh_proc Kalmoro_Sprawdz
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    call misbehaving_Sprawdz
    addq $40, %rsp
    jmp misbehaving_fault
    .seh_endproc
    .globl Kalmoro_Login
Kalmoro_Login:
    .seh_proc Kalmoro_Login
    subq $56, %rsp
    .seh_stackalloc 56
    .seh_endprologue
    movq 96(%rsp), %rax
    movq %rax, 32(%rsp)
    movq 104(%rsp), %rax
    movq %rax, 40(%rsp)
    call misbehaving_Login
    addq $56, %rsp
    jmp misbehaving_fault
    .seh_endproc
)" MISBEHAVING_FAULT_64);
#elif defined(__i386__) && defined(_WIN32)
__asm__(R"(
    .text
    .globl _Kalmoro_Sprawdz@16
_Kalmoro_Sprawdz@16:
    pushl 16(%esp)
    pushl 16(%esp)
    pushl 16(%esp)
    pushl 16(%esp)
    call _misbehaving_Sprawdz@16
    call _misbehaving_fault
    movl _misbehaving_abi, %ecx
    cmpl $1, %ecx
    jne 1f
    ret
1:  cmpl $2, %ecx
    jne 2f
    ret $20
2:  ret $16
    .globl _Kalmoro_Login@24
_Kalmoro_Login@24:
    pushl 24(%esp)
    pushl 24(%esp)
    pushl 24(%esp)
    pushl 24(%esp)
    pushl 24(%esp)
    pushl 24(%esp)
    call _misbehaving_Login@24
    call _misbehaving_fault
    movl _misbehaving_abi, %ecx
    cmpl $1, %ecx
    jne 1f
    ret
1:  cmpl $2, %ecx
    jne 2f
    ret $28
2:  ret $24
_misbehaving_fault:
    movl _misbehaving_abi, %ecx
    cmpl $3, %ecx
    jne 1f
    std
    ret
1:  cmpl $4, %ecx
    jne 2f
    xorl %ebx, %ebx
    ret
2:  cmpl $5, %ecx
    jne 3f
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
3:  ret
)");
#else
extern "C" {
KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                                       std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    return misbehaving_Login(Login, Haslo, Identyfikator, Oddzial, Lekarz, Blad);
}
void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                                  std::uint16_t* Dlugosc)
{
    misbehaving_Sprawdz(Pesel, Wynik, Potwierdzenie, Dlugosc);
}
}
#endif
