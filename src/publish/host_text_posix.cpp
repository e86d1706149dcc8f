/*
 * Does the system-dependent work with iconv and POSIX calls. Text conversions each open an Iconv
 * of their own, and lower-casing goes by way of wide characters and a fixed Unicode locale. File
 * questions are answered from stat, which follows links, except in isLink, which must see the link
 * itself. Paths and arguments are passed on as the bytes they are.
 */
#include "publish/host_text.h"

#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <vector>

namespace publish {

namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        // iconv_open reports failure as -1, not null. Throwing here keeps the destructor from
        // running, so the bad handle is never closed.
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw PublishError(std::string("no conversion from ") + from + " to " + to);
        }
    }
    ~Iconv() { iconv_close(handle_); }
    // A copy would close the same handle twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // The whole text converted; nothing at the first byte that cannot be.
    std::optional<std::string> convert(std::string_view text) {
        // Room for the widest growth, one ASCII byte becoming a four-byte wchar_t, and a little
        // for a closing sequence. "abc" gets 20 bytes and uses 12 as WCHAR_T.
        std::string out(text.size() * 4 + 8, '\0');
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* to = out.data();
        std::size_t toLeft = out.size();
        if (iconv(handle_, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        // Without input, iconv writes whatever the conversion still holds back and returns to its
        // starting state.
        if (iconv(handle_, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        out.resize(out.size() - toLeft);
        return out;
    }

private:
    iconv_t handle_;
};

locale_t unicodeLocale() {
    // Made once, on first use, and kept for the life of the process. It makes lower-casing
    // independent of the locale the program runs in.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (locale == nullptr) throw PublishError("the C.UTF-8 locale is missing");
    return locale;
}

}  // namespace

std::optional<std::string> toCodePage936(std::string_view utf8) { return Iconv("CP936", "UTF-8").convert(utf8); }

std::optional<std::string> fromCodePage936(std::string_view ansi) { return Iconv("UTF-8", "CP936").convert(ansi); }

std::string lowerUtf8(std::string_view utf8) {
    std::optional<std::string> wide = Iconv("WCHAR_T", "UTF-8").convert(utf8);
    // Broken UTF-8 comes back unchanged instead of failing.
    if (!wide || wide->empty()) return std::string(utf8);
    std::vector<wchar_t> chars(wide->size() / sizeof(wchar_t));
    // Copied into real wchar_t objects, as the converted bytes sit in a char buffer.
    std::memcpy(chars.data(), wide->data(), chars.size() * sizeof(wchar_t));
    for (wchar_t& c : chars) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), unicodeLocale()));
    std::string lowered(reinterpret_cast<const char*>(chars.data()), chars.size() * sizeof(wchar_t));
    return Iconv("UTF-8", "WCHAR_T").convert(lowered).value_or(std::string(utf8));
}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void untranslatedStandardOutput() {}

std::filesystem::path pathOfCodePage936(std::string_view ansi) { return std::filesystem::path(std::string(ansi)); }

void writeSecretFile(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes an existing name, even a dangling link, an error. The mode is given at
    // creation, so there is no moment when others could open the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw PublishError("cannot create " + utf8Of(path) + ": " + std::strerror(errno));
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size();) {
        // A write may take only a part: if 60 of 100 bytes go, the next round offers the remaining
        // 40. An interrupted call is repeated; any other error, or no progress, ends the loop.
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // Saved before unlink, which may change errno. The partly written file is then removed.
        const std::string reason = std::strerror(errno);
        ::unlink(path.c_str());
        throw PublishError("cannot write " + utf8Of(path) + ": " + reason);
    }
}

namespace {

// The path as one word of the shell, in single quotes.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
    // added, and the word reopened: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::optional<std::string> keyFileExposure(const std::filesystem::path& path) {
    struct stat status {};
    // The mask 077 picks the group's and others' bits: 0640 leaves 040 and is reported, 0600
    // leaves nothing.
    if (::stat(path.c_str(), &status) != 0 || (status.st_mode & 077) == 0) return std::nullopt;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return "the key file " + utf8Of(path) + " has permissions " + mode +
           ": other users of this machine can reach it, and whoever reads it signs releases. "
           "Make it yours alone:\n  chmod 600 " + shellQuoted(utf8Of(path));
}

bool isLink(const std::filesystem::path& path) {
    struct stat status {};
    // lstat, because stat would describe what the link leads to.
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

void removeLink(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) throw PublishError("cannot delete the link " + utf8Of(path) + ": " + std::strerror(errno));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {}, second {};
    // stat follows links, so a link and its target count as the same file.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool sameName(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

std::filesystem::path userDataFolder() {
    // A relative XDG_DATA_HOME is ignored, as the XDG base directories have it.
    const char* data = std::getenv("XDG_DATA_HOME");
    // An empty value is not absolute either, and falls through to HOME.
    if (data != nullptr && std::filesystem::path(data).is_absolute()) return data;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') throw PublishError("neither XDG_DATA_HOME nor HOME is set: give --history HISTORY_DIR");
    return std::filesystem::path(home) / ".local" / "share";
}

std::chrono::year_month_day localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace publish
