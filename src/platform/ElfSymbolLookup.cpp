#include "platform/SymbolLookup.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo {

namespace {

struct EndDwfl {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

// The function's name as written, without the marks of the compiler's copies of it
// (" [clone .constprop.0]", " [clone .cold]"), which come and go between builds.
QString demangled(const char* name) {
    int status = 0;
    const std::unique_ptr<char, FreeText> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status));
    if (status != 0 || !plain) return QString::fromUtf8(name);
    QString text = QString::fromUtf8(plain.get());
    static const QRegularExpression clones(QStringLiteral(" \\[clone [^\\]]*\\]"));
    text.remove(clones);
    return text;
}

// A source file's path as a report shows it: from the source tree's "src/" on, else its name;
// where the build happened is nobody's business.
QString reportedSourcePath(const QString& file) {
    const qsizetype tree = file.lastIndexOf(QLatin1String("/src/"));
    if (tree >= 0) return file.mid(tree + 1);
    return QFileInfo(file).fileName();
}

// Opens `path` for reading when it is a regular file (a FIFO or a device named in a record
// must not block or be read).
int openRegular(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ElfSymbolLookup final : public SymbolLookup {
public:
    std::optional<QList<Symbol>> symbols(const QString& path, const QString& buildId,
                                         const QList<quint64>& addresses) override {
        if (buildId.isEmpty() || !QFileInfo(path).isAbsolute()) return std::nullopt;
        static char* debuginfoPath = nullptr;
        static const Dwfl_Callbacks callbacks = {
            dwfl_build_id_find_elf,
            dwfl_standard_find_debuginfo,
            dwfl_offline_section_address,
            &debuginfoPath,
        };
        const std::unique_ptr<Dwfl, EndDwfl> dwfl(dwfl_begin(&callbacks));
        if (!dwfl) return std::nullopt;
        const QByteArray file = QFile::encodeName(path);
        const int fd = openRegular(file);
        if (fd < 0) return std::nullopt;
        // Placed at 0 with its segments at their own addresses, so the module's addresses are
        // the file's (plus the bias, 0 here). On success the module owns the descriptor.
        Dwfl_Module* module = dwfl_report_elf(dwfl.get(), "image", file.constData(), fd, 0, true);
        if (!module) {
            ::close(fd);
            return std::nullopt;
        }
        dwfl_report_end(dwfl.get(), nullptr, nullptr);

        const unsigned char* bits = nullptr;
        GElf_Addr noteAddress = 0;
        const int length = dwfl_module_build_id(module, &bits, &noteAddress);
        if (length <= 0 ||
            QByteArray(reinterpret_cast<const char*>(bits), length).toHex() != buildId.toLatin1())
            return std::nullopt;
        GElf_Addr bias = 0;
        if (!dwfl_module_getelf(module, &bias)) return std::nullopt;

        QList<Symbol> found;
        found.reserve(addresses.size());
        for (const quint64 address : addresses) {
            Symbol symbol;
            const GElf_Addr at = GElf_Addr(address) + bias;
            const char* name = dwfl_module_addrname(module, at);
            if (name && *name) symbol.function = demangled(name);
            if (Dwfl_Line* line = dwfl_module_getsrc(module, at)) {
                int number = 0;
                const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
                if (file && *file && number > 0) {
                    symbol.file = reportedSourcePath(QString::fromUtf8(file));
                    symbol.line = number;
                }
            }
            found << symbol;
        }
        return found;
    }
};

} // namespace

std::unique_ptr<SymbolLookup> makeElfSymbolLookup() {
    return std::make_unique<ElfSymbolLookup>();
}

} // namespace ixo
