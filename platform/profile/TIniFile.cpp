#include "TIniFile.h"

#include "IntText.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::size_t end;   // offset past its text, before any "\r\n" or "\n"
    std::size_t next;  // offset of the next line
};

std::vector<Line> SplitLines(std::string_view contents) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < contents.size()) {
        std::size_t nl = contents.find('\n', pos);
        const std::size_t next = nl == std::string_view::npos ? contents.size() : nl + 1;
        std::size_t end = nl == std::string_view::npos ? contents.size() : nl;
        if (end > pos && contents[end - 1] == '\r')
            --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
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
    const bool crlf = contents.find("\r\n") != std::string_view::npos;
    const std::string eol = crlf ? "\r\n" : "\n";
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
        if (insertAt == contents.size() && !contents.empty() && contents.back() != '\n')
            inserted = eol + entry + eol, insertAt = contents.size();
        out.insert(insertAt, inserted);
        return out;
    }
    if (!out.empty() && out.back() != '\n')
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
    return ".";
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
    return FindProfileValue(ReadWholeFile(path_), section, key, fallback);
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
    const auto fail = [this] { throw EPlatformError("Unable to write to " + fileName_); };

    // Through a symbolic link: the file replaced is its target.
    std::string target = path_;
    char resolved[PATH_MAX];
    struct stat linkStat {};
    if (::lstat(path_.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
        if (!::realpath(path_.c_str(), resolved))
            fail();
        target = resolved;
    }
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
    bool complete = false;
    const std::string old_contents = ReadWholeFile(target, &complete);
    if (!complete)
        fail();
    const std::string contents = SetProfileValue(old_contents, section, key, value);

    std::string temp = folder + "/." + fileName_.substr(fileName_.rfind('/') + 1) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail();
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
