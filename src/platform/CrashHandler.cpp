#include "platform/CrashHandler.h"

#include "base/FileIO.h"
#include "base/Json.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>

namespace ixo::CrashHandler {

namespace {

constexpr int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int maxFrames = 128;
constexpr int maxImages = 512;

struct Image {
    std::uintptr_t base = 0; // what offsets are counted from
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// Two tables: refreshImages() fills the one not in use, then switches.
struct Images {
    Image items[maxImages];
    int count = 0;
    QByteArray json; // "[{"name":"ixo"},...]"
};
Images imageTables[2];
std::atomic<int> currentImages{0};

// Prepared at install.
QByteArray folderPath;  // "<folder>/Ixo-"
QByteArray headerStart; // {"app_name":"Ixo",...,"timestamp":"
QByteArray fatalJson;   // a JSON string literal, or empty
std::atomic<bool> fatalReady{false};
char alternateStack[64 * 1024];
std::atomic_flag handling = ATOMIC_FLAG_INIT;

QByteArray jsonString(const QString& text) {
    // The compact writer quotes and escapes a lone string.
    return Json::compact(QJsonValue(text));
}

// The GNU build id among the loaded notes of an object, as lower-case hex; empty without one.
QByteArray buildIdOf(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const std::size_t align = ph.p_align == 8 ? 8 : 4;
        const auto pad = [align](std::size_t n) { return (n + align - 1) / align * align; };
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        std::size_t left = ph.p_memsz;
        while (left >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const std::size_t nameSize = pad(note.n_namesz);
            const std::size_t descSize = pad(note.n_descsz);
            if (nameSize > left - sizeof note || descSize > left - sizeof note - nameSize) break;
            const auto* name = at + sizeof note;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0)
                return QByteArray(reinterpret_cast<const char*>(name + nameSize),
                                  qsizetype(note.n_descsz))
                    .toHex();
            at += sizeof note + nameSize + descSize;
            left -= sizeof note + nameSize + descSize;
        }
    }
    return {};
}

int collect(dl_phdr_info* info, size_t, void* data) {
    auto* table = static_cast<Images*>(data);
    if (table->count >= maxImages) return 1;
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
        high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (high == 0) return 0;
    QString path = QFile::decodeName(info->dlpi_name);
    QString name;
    if (path.isEmpty()) {
        // The executable has no name here; its file is the one the process runs.
        name = QStringLiteral("ixo");
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    } else {
        name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    table->items[table->count++] = {info->dlpi_addr, low, high};
    if (table->json.size() > 1) table->json += ',';
    // The file and its build id let the next launch name the functions of the frames.
    table->json += "{\"name\":" + jsonString(name);
    if (path.startsWith(QLatin1Char('/'))) table->json += ",\"path\":" + jsonString(path);
    const QByteArray buildId = buildIdOf(info);
    if (!buildId.isEmpty()) table->json += ",\"buildId\":\"" + buildId + '"';
    table->json += '}';
    return 0;
}

// ---- Only what follows runs in the handler -------------------------------------------------

struct Out {
    char buffer[4096];
    std::size_t used = 0;
    int fd = -1;

    void flush() {
        std::size_t done = 0;
        while (done < used) {
            const ssize_t n = ::write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        used = 0;
    }
    void put(const char* text, std::size_t size) {
        while (size > 0) {
            if (used == sizeof buffer) flush();
            const std::size_t n = std::min(size, sizeof buffer - used);
            std::memcpy(buffer + used, text, n);
            used += n;
            text += n;
            size -= n;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(const QByteArray& bytes) { put(bytes.constData(), std::size_t(bytes.size())); }
    void number(std::uint64_t value, int base = 10, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % unsigned(base)];
            value /= unsigned(base);
        } while (value != 0);
        while (n < width)
            digits[n++] = '0';
        char text[24];
        for (int i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        put(text, std::size_t(n));
    }
};

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void civil(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int(std::int64_t(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "SIG?";
    }
}

const char* faultName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating-point exception";
    case SIGABRT:
        return "Aborted";
    case SIGTRAP:
        return "Trace/breakpoint trap";
    default:
        return "Fatal signal";
    }
}

// Where the fault happened, from the context the kernel saved; 0 where unknown.
std::uintptr_t faultAddress(const void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void writeRecord(int sig, const siginfo_t* info, const void* context) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t secs = now.tv_sec;
    int year = 0;
    unsigned month = 0, day = 0;
    civil(secs >= 0 ? secs / 86400 : (secs - 86399) / 86400, year, month, day);
    const auto inDay = std::uint64_t(((secs % 86400) + 86400) % 86400);

    // The name: <folder>/Ixo-2026-12-14-044312-<pid>.ips
    Out name;
    name.put(folderPath);
    name.number(std::uint64_t(year), 10, 4);
    name.put("-");
    name.number(month, 10, 2);
    name.put("-");
    name.number(day, 10, 2);
    name.put("-");
    name.number(inDay / 3600, 10, 2);
    name.number(inDay / 60 % 60, 10, 2);
    name.number(inDay % 60, 10, 2);
    name.put("-");
    name.number(std::uint64_t(::getpid()));
    name.put(".ips");
    if (name.used >= sizeof name.buffer) return;
    name.buffer[name.used] = '\0';

    Out out;
    out.fd = ::open(name.buffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0) return;

    out.put(headerStart);
    out.number(std::uint64_t(year), 10, 4);
    out.put("-");
    out.number(month, 10, 2);
    out.put("-");
    out.number(day, 10, 2);
    out.put(" ");
    out.number(inDay / 3600, 10, 2);
    out.put(":");
    out.number(inDay / 60 % 60, 10, 2);
    out.put(":");
    out.number(inDay % 60, 10, 2);
    out.put(".");
    out.number(std::uint64_t(now.tv_nsec / 10000000), 10, 2);
    out.put(" +0000\"}\n");

    out.put("{\"exception\":{\"type\":\"");
    out.put(faultName(sig));
    out.put("\",\"signal\":\"");
    out.put(signalName(sig));
    out.put("\",\"codes\":\"si_code ");
    if (info && info->si_code < 0) {
        out.put("-");
        out.number(std::uint64_t(-std::int64_t(info->si_code)));
    } else {
        out.number(info ? std::uint64_t(info->si_code) : 0);
    }
    out.put(", address 0x");
    out.number(info ? std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0, 16);
    out.put("\"},\"termination\":{\"indicator\":\"");
    out.put(faultName(sig));
    out.put(": ");
    out.number(std::uint64_t(sig));
    out.put("\"}");
    if (fatalReady.load()) {
        out.put(",\"asi\":{\"ixo\":[");
        out.put(fatalJson);
        out.put("]}");
    }

    void* frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    const Images& images = imageTables[currentImages.load()];
    out.put(",\"faultingThread\":0,\"threads\":[{\"triggered\":true,\"frames\":[");
    // The frames start where the fault happened; the handler's own and the kernel's signal
    // return above it are no part of the crash. Without that address, all but this function.
    int first = 1;
    if (const std::uintptr_t fault = faultAddress(context))
        for (int i = 0; i < count; ++i)
            if (reinterpret_cast<std::uintptr_t>(frames[i]) == fault) {
                first = i;
                break;
            }
    for (int i = first; i < count; ++i) {
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
        int index = -1;
        for (int j = 0; j < images.count; ++j)
            if (pc >= images.items[j].low && pc < images.items[j].high) {
                index = j;
                break;
            }
        if (i > first) out.put(",");
        out.put("{\"imageIndex\":");
        if (index < 0) {
            out.put("-1,\"imageOffset\":");
            out.number(pc);
        } else {
            out.number(std::uint64_t(index));
            out.put(",\"imageOffset\":");
            out.number(pc - images.items[index].base);
        }
        out.put("}");
    }
    out.put("]}],\"usedImages\":");
    out.put(images.json);
    out.put("}\n");
    out.flush();
    ::close(out.fd);
}

void onSignal(int sig, siginfo_t* info, void* context) {
    // A second fault while writing (or in another thread) goes straight to the default.
    if (!handling.test_and_set()) {
        const int saved = errno;
        writeRecord(sig, info, context);
        errno = saved;
    }
    ::signal(sig, SIG_DFL);
    // A fault raised by an instruction comes back when the handler returns, now with the
    // default action; one sent by abort() or kill() is sent again.
    if (!info || info->si_code <= 0 || sig == SIGABRT || sig == SIGTRAP) ::raise(sig);
}

} // namespace

void refreshImages() {
    const int spare = 1 - currentImages.load();
    Images& table = imageTables[spare];
    table.count = 0;
    table.json = "[";
    ::dl_iterate_phdr(collect, &table);
    table.json += ']';
    currentImages.store(spare);
}

void install(const QString& folder, const Identity& identity) {
    FileIO::ensurePrivateFolder(folder);
    folderPath = QFile::encodeName(folder) + "/Ixo-";
    headerStart = "{\"app_name\":\"Ixo\",\"app_version\":" + jsonString(identity.version) +
                  ",\"build_version\":" + jsonString(QString::number(identity.build)) +
                  ",\"os_version\":" + jsonString(identity.os) +
                  ",\"bug_type\":\"crash\",\"timestamp\":\"";
    refreshImages();
    // backtrace() loads libgcc on first use, which is not safe in a handler: use it now.
    void* warm[4];
    ::backtrace(warm, 4);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : signals)
        ::sigaction(sig, &action, nullptr);
}

void noteFatal(const QString& message) {
    fatalReady = false;
    fatalJson = jsonString(message.left(4000));
    fatalReady = true;
}

} // namespace ixo::CrashHandler
