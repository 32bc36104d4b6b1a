// SPDX-License-Identifier: MIT
#include "TIniFile.h"

#include "IntText.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace pendulix {

namespace {

// Profile files are small; a larger one is not a profile file: it reads as
// empty rather than filling memory, and is never rewritten (it would lose what
// could not be read).
constexpr std::size_t kMaxFileSize = 16u << 20;

std::string_view Trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

struct Line {
    std::size_t begin; // offset of the line in the contents
    std::size_t end;   // offset past its text, before its line end
    std::size_t next;  // offset of the next line
};

// A UTF-8 byte-order mark, which some editors put at the start of a file, is
// no part of its first line; a store keeps it where it is.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t BodyStart(std::string_view contents) {
    return contents.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// Lines end with "\n", "\r\n" or a lone "\r" (as old Macintosh files and
// some editors leave them).
std::vector<Line> SplitLines(std::string_view contents) {
    std::vector<Line> lines;
    std::size_t pos = BodyStart(contents);
    while (pos < contents.size()) {
        const std::size_t end = contents.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({pos, contents.size(), contents.size()});
            break;
        }
        std::size_t next = end + 1;
        if (contents[end] == '\r' && next < contents.size() && contents[next] == '\n')
            ++next;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

bool EndsWithLineEnd(std::string_view contents) {
    return !contents.empty() && (contents.back() == '\n' || contents.back() == '\r');
}

// The file's own line end: CRLF if it has any, else LF, else a lone CR.
std::string LineEndOf(std::string_view contents) {
    if (contents.find("\r\n") != std::string_view::npos)
        return "\r\n";
    if (contents.find('\n') == std::string_view::npos &&
        contents.find('\r') != std::string_view::npos)
        return "\r";
    return "\n";
}

// The section named by a header line, or nullopt-like empty with ok=false.
bool SectionName(std::string_view text, std::string_view& name) {
    text = Trim(text);
    if (text.size() < 2 || text.front() != '[')
        return false;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(text.substr(1, close - 1));
    return true;
}

// Splits a "key=value" line; false for lines that are not.
bool KeyValue(std::string_view text, std::string_view& key, std::string_view& value) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return !key.empty();
}

bool IsComment(std::string_view text) {
    text = Trim(text);
    return !text.empty() && text.front() == ';';
}

std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, TIniFile::kMaxValueLength));
}

// The file's contents; complete is false when it exists but could not be
// read whole (too large, not a regular file, a read error).
std::string ReadWholeFile(const std::string& path, bool* complete = nullptr) {
    if (complete)
        *complete = true;
    // Non-blocking, so a FIFO in the file's place cannot hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (complete)
            *complete = errno == ENOENT;
        return {};
    }
    struct stat st {};
    std::string contents;
    bool whole = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) <= kMaxFileSize) {
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && contents.size() <= kMaxFileSize)
            contents.append(buffer, static_cast<std::size_t>(n));
        whole = n == 0 && contents.size() <= kMaxFileSize;
    }
    ::close(fd);
    if (!whole)
        contents.clear();
    if (complete)
        *complete = whole;
    return contents;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folder and its parents, as mkdir -p.
void MakeFolders(const std::string& folder) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (!partial.empty())
            ::mkdir(partial.c_str(), 0700);
    }
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Where a write lands: the path itself, or, through symbolic links, their
// final target, which need not exist yet. False for a loop of links.
bool WriteTarget(const std::string& path, std::string& target) {
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n <= 0)
            return false;
        const std::string to(link, static_cast<std::size_t>(n));
        target = to.front() == '/' ? to : ParentFolder(target) + "/" + to;
    }
    return false;
}

// How long a pass waits for another process's: passes take milliseconds, so
// one still holding the lock after this is stopped or hangs, and the pass goes
// on without the lock rather than hanging with it.
constexpr auto kLockWait = std::chrono::seconds(2);

// Opens the regular file at path (creating it if asked) and takes an advisory
// lock on it; -1 if there is no such file or the lock could not be had. The
// lock is taken again when the file was replaced while waiting for it: the
// lock that counts is the one on the file the path names.
int LockFile(const std::string& path, bool exclusive, bool create) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (true) {
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0666);
        if (fd < 0)
            return -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return -1;
        }
        bool locked = false;
        while (!locked) {
            if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
                locked = true;
            else if ((errno != EWOULDBLOCK && errno != EINTR) ||
                     std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!locked) {
            ::close(fd);
            return -1;
        }
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            return fd;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
    }
}

// Removes temporary files of the given prefix (".NAME.") followed by the six
// characters mkstemp adds: left by writers killed during their write, as no
// writer holds one while it is not holding the file's lock.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Writes the whole file in place, flushed: for a folder that cannot take a
// new file.
bool WriteInPlace(const std::string& target, std::string_view contents) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, contents) &&
                         ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0 &&
                         ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

} // namespace

std::string FindProfileValue(std::string_view contents, std::string_view section,
                             std::string_view key, std::string_view fallback) {
    bool inSection = false;
    bool seenSection = false;
    for (const Line& line : SplitLines(contents)) {
        const std::string_view text = contents.substr(line.begin, line.end - line.begin);
        std::string_view name;
        if (SectionName(text, name)) {
            // The first section of the name is the one that counts.
            if (inSection)
                break;
            inSection = !seenSection && SameName(name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection || IsComment(text))
            continue;
        std::string_view k, v;
        if (KeyValue(text, k, v) && SameName(k, key))
            return Unquote(v);
    }
    return std::string(fallback.substr(0, TIniFile::kMaxValueLength));
}

std::string SetProfileValue(std::string_view contents, std::string_view section,
                            std::string_view key, std::string_view value) {
    const std::vector<Line> lines = SplitLines(contents);
    // Keep the file's own line ends.
    const std::string eol = LineEndOf(contents);
    const std::string entry = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    std::size_t insertAt = std::string_view::npos; // after the section's last entry
    for (const Line& line : lines) {
        const std::string_view text = contents.substr(line.begin, line.end - line.begin);
        std::string_view name;
        if (SectionName(text, name)) {
            if (inSection)
                break;
            if (insertAt == std::string_view::npos && SameName(name, section)) {
                inSection = true;
                insertAt = line.next;
            }
            continue;
        }
        if (!inSection)
            continue;
        std::string_view k, v;
        if (!IsComment(text) && KeyValue(text, k, v) && SameName(k, key)) {
            std::string out(contents.substr(0, line.begin));
            out += entry;
            out += contents.substr(line.end);
            return out;
        }
        if (!Trim(text).empty())
            insertAt = line.next;
    }

    std::string out(contents);
    if (insertAt != std::string_view::npos) {
        std::string inserted = entry + eol;
        // The section's last line may lack its line end (end of file).
        if (insertAt == contents.size() && !contents.empty() && !EndsWithLineEnd(contents))
            inserted = eol + entry + eol, insertAt = contents.size();
        out.insert(insertAt, inserted);
        return out;
    }
    if (out.size() > BodyStart(out) && !EndsWithLineEnd(out))
        out += eol;
    out += "[" + std::string(section) + "]" + eol + entry + eol;
    return out;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    path_ = fileName_.find('/') == std::string::npos ? ConfigFolder() + "/" + fileName_ : fileName_;
}

std::string TIniFile::ConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0])
        return std::string(home) + "/.config";
    // No $HOME: the home folder the password database gives.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.config";
    return ".";
}

TIniFile::Pass::Pass(const TIniFile& file, Mode mode) : file_(file), mode_(mode) {
    if (mode == Mode::Write) {
        // The file the write will replace is created now if missing (through
        // a link whose target is missing too), so that there is a file to
        // lock.
        std::string target;
        if (WriteTarget(file.path_, target)) {
            MakeFolders(ParentFolder(target));
            struct stat before {};
            const bool existed = ::lstat(target.c_str(), &before) == 0;
            lockFd_ = LockFile(target, true, true);
            if (!existed && lockFd_ >= 0)
                made_ = target;
        }
    } else {
        lockFd_ = LockFile(file.path_, false, false);
    }
    contents_ = ReadWholeFile(file.path_, &complete_);
    outer_ = file_.pass_;
    file_.pass_ = this;
}

TIniFile::Pass::~Pass() {
    file_.pass_ = outer_;
    // A file made only to be locked, when nothing was stored (the store
    // failed: a full disk), goes again: an empty settings file would be
    // all that was left.
    if (!made_.empty()) {
        struct stat held {
        }, named{};
        if (::fstat(lockFd_, &held) == 0 && held.st_size == 0 &&
            ::stat(made_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlink(made_.c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void TIniFile::Pass::Commit() {
    if (mode_ != Mode::Write || !changed_)
        return;
    file_.Replace(contents_, complete_, lockFd_ >= 0);
    changed_ = false;
    made_.clear();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
    if (pass_)
        return FindProfileValue(pass_->contents_, section, key, fallback);
    const Pass pass(*this, Pass::Mode::Read);
    return FindProfileValue(pass.contents_, section, key, fallback);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t fallback) const {
    std::string text = ReadString(section, key, "");
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    const auto value = ParseIntText(text);
    return value ? *value : fallback;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (pass_ && pass_->mode_ == Pass::Mode::Write) {
        pass_->contents_ = SetProfileValue(pass_->contents_, section, key, value);
        pass_->changed_ = true;
        return;
    }
    Pass pass(*this, Pass::Mode::Write);
    pass.contents_ = SetProfileValue(pass.contents_, section, key, value);
    pass.changed_ = true;
    pass.Commit();
}

void TIniFile::Replace(const std::string& contents, bool complete, bool locked) const {
    const auto fail = [this] { throw EPlatformError("Unable to write to " + fileName_); };

    // Through a symbolic link: the file replaced is its target.
    std::string target;
    if (!WriteTarget(path_, target))
        fail();
    const std::string folder = ParentFolder(target);
    MakeFolders(folder);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        fail();
    // A read-only file stays read-only, for every user: the write fails as it
    // would in place, rather than replacing the file behind its back.
    if (exists && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        fail();
    // What could not be read whole is not replaced: it would be lost.
    if (!complete)
        fail();

    const std::string prefix = "." + fileName_.substr(fileName_.rfind('/') + 1) + ".";
    if (locked)
        RemoveStaleTemporaries(folder, prefix);
    std::string temp = folder + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        // The folder takes no new file, but the file itself may be written.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS) &&
            WriteInPlace(target, contents))
            return;
        fail();
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    const bool written = WriteAll(fd, contents) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail();
    }
    // The rename itself must reach the disk for the new file to survive a
    // power loss.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace pendulix
