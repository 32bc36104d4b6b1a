// SPDX-License-Identifier: MIT
// libFuzzer target for the profile reader and writer on arbitrary file
// contents. Beyond not crashing, it checks what must always hold: a value just
// set is the value read back; a read finds what a reference model of the
// profile rule finds; a number read by the integer-text rule reads the same
// when written out in decimal; and storing the five settings, as the program
// does when its window closes, changes those five keys of the first [Config]
// section and nothing else.
#include "FuzzBytes.h"
#include "platform/profile/IntText.h"
#include "platform/profile/TIniFile.h"
#include "settings/Settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace pendulix;
using namespace pendulix::fuzz;

namespace {

// The reference model below is written from the profile rule itself, not
// from the reader's code: section and key names match without regard to the
// case of ASCII letters; blanks (spaces and tabs) around a name or a value do
// not count; a value may be quoted; a line whose first character past its
// blanks is ';' is a comment; the first of duplicate sections or keys is the
// one that counts; a line ends at LF, at CRLF or at a lone CR; a UTF-8
// byte-order mark at the very start belongs to no line, and stays.

// A line of a profile file, as an editor would see it: it ends at LF, at CRLF
// or at a lone CR; the last one may have no end.
struct FileLine {
    std::string_view text;
    std::string_view end;
};

constexpr std::string_view kMark = "\xEF\xBB\xBF";

std::vector<FileLine> LinesOf(std::string_view contents) {
    std::vector<FileLine> lines;
    std::size_t start = contents.substr(0, 3) == kMark ? 3 : 0;
    std::size_t i = start;
    while (i < contents.size()) {
        const char c = contents[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        // CR then LF is one line end; a CR followed by anything else ends a
        // line alone.
        std::size_t length = 1;
        if (c == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n')
            length = 2;
        lines.push_back({contents.substr(start, i - start), contents.substr(i, length)});
        i += length;
        start = i;
    }
    if (start < contents.size())
        lines.push_back({contents.substr(start), {}});
    return lines;
}

bool IsBlank(char c) {
    switch (c) {
    case ' ':
    case '\t':
        return true;
    default:
        return false;
    }
}

// The first index past the blanks from `from` on.
std::size_t SkipBlanks(std::string_view s, std::size_t from) {
    while (from < s.size() && IsBlank(s[from]))
        ++from;
    return from;
}

std::string_view Trimmed(std::string_view s) {
    const std::size_t first = SkipBlanks(s, 0);
    std::size_t last = s.size();
    while (last > first && IsBlank(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

bool IsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

// Two bytes of a name that match: the same byte, or one ASCII letter in its
// two cases. Every other byte (digits, punctuation, UTF-8) matches only
// itself.
bool SameNameByte(char a, char b) {
    const auto x = static_cast<unsigned char>(a);
    const auto y = static_cast<unsigned char>(b);
    constexpr unsigned kCaseStep = 'a' - 'A';
    return x == y || (IsUpper(x) && y == x + kCaseStep) || (IsUpper(y) && x == y + kCaseStep);
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameNameByte);
}

// "[name]" (blanks before the '[' and around the name do not count; the
// header ends at the first ']', whatever follows it).
bool HeaderName(std::string_view text, std::string_view& name) {
    const std::size_t open = SkipBlanks(text, 0);
    if (open == text.size() || text[open] != '[')
        return false;
    std::size_t close = open + 1;
    while (close < text.size() && text[close] != ']')
        ++close;
    if (close == text.size())
        return false;
    name = Trimmed(text.substr(open + 1, close - open - 1));
    return true;
}

// "key=value" with a key before the first '=', and not a ';' comment.
bool EntryKey(std::string_view text, std::string_view& key) {
    const std::size_t first = SkipBlanks(text, 0);
    if (first < text.size() && text[first] == ';')
        return false;
    std::size_t eq = first;
    while (eq < text.size() && text[eq] != '=')
        ++eq;
    if (eq == text.size())
        return false;
    key = Trimmed(text.substr(first, eq - first));
    return !key.empty();
}

// The value of an entry line: what follows its first '=', blanks around it
// not counting, with one pair of like quotes (double or single) around it
// taken off.
std::string_view EntryValue(std::string_view text) {
    std::size_t eq = 0;
    while (text[eq] != '=')
        ++eq;
    std::string_view value = Trimmed(text.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// What a read of a file of these lines must give by the rule: in the first
// section of the name (up to the next header), the first entry of the key; at
// most 255 characters of its value, else of the fallback.
std::string ReferenceRead(const std::vector<FileLine>& lines, std::string_view section,
                          std::string_view key, std::string_view fallback) {
    enum class Where { Before, Inside, Past } where = Where::Before;
    for (const FileLine& line : lines) {
        std::string_view name, entry;
        if (HeaderName(line.text, name)) {
            if (where == Where::Inside)
                where = Where::Past;
            else if (where == Where::Before && SameName(name, section))
                where = Where::Inside;
        } else if (where == Where::Inside && EntryKey(line.text, entry) && SameName(entry, key)) {
            return std::string(EntryValue(line.text).substr(0, TIniFile::kMaxValueLength));
        }
    }
    return std::string(fallback.substr(0, TIniFile::kMaxValueLength));
}

int StoredKeyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
        if (SameName(key, kSettingKeys[i].name))
            return static_cast<int>(i);
    }
    return -1;
}

using Values = std::array<std::string, kSettingKeys.size()>;

std::string Store(std::string contents, const Values& values) {
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i)
        contents = SetProfileValue(contents, kSettingsSection, kSettingKeys[i].name, values[i]);
    return contents;
}

// The lines of the file before the store that the store must keep: all but
// the first line of each stored key in the first [Config] section, the one
// that a store rewrites.
std::vector<FileLine> LinesToKeep(const std::vector<FileLine>& lines) {
    std::vector<FileLine> kept;
    bool inFirstConfig = false;
    bool seenConfig = false;
    std::array<bool, kSettingKeys.size()> rewritten{};
    for (const FileLine& line : lines) {
        std::string_view name, key;
        if (HeaderName(line.text, name)) {
            inFirstConfig = !seenConfig && SameName(name, kSettingsSection);
            seenConfig = seenConfig || inFirstConfig;
        } else if (inFirstConfig && EntryKey(line.text, key)) {
            const int index = StoredKeyIndex(key);
            if (index >= 0 && !rewritten[index]) {
                rewritten[index] = true;
                continue;
            }
        }
        kept.push_back(line);
    }
    return kept;
}

void CheckStore(std::string_view before, const Values& values, const Values& otherValues) {
    const std::string stored = Store(std::string(before), values);

    // Each of the five keys reads back as stored, and as the number it was.
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
        const std::string read =
            FindProfileValue(stored, kSettingsSection, kSettingKeys[i].name, "");
        if (read != values[i] || ParseIntText(read) != std::stoi(values[i]))
            Broken("each stored key reads back as stored");
    }

    // Every other key reads the same as before. Probes: each key found in the
    // file in its own section and in [Config], and the five keys in every
    // section found.
    const std::vector<FileLine> lines = LinesOf(before);
    const std::vector<FileLine> storedLines = LinesOf(stored);
    std::vector<std::string_view> sections{kSettingsSection, "Other"};
    std::vector<std::pair<std::string_view, std::string_view>> probes;
    std::string_view current;
    for (const FileLine& line : lines) {
        std::string_view name, key;
        if (HeaderName(line.text, name)) {
            current = name;
            sections.push_back(name);
        } else if (EntryKey(line.text, key)) {
            probes.emplace_back(current, key);
            probes.emplace_back(kSettingsSection, key);
        }
        if (probes.size() >= 32 || sections.size() >= 8)
            break;
    }
    for (const std::string_view section : sections) {
        for (const SettingKey& key : kSettingKeys)
            probes.emplace_back(section, key.name);
    }
    for (const auto& [section, key] : probes) {
        // Before the store and after it, every read finds what the rule finds.
        if (FindProfileValue(before, section, key, "\x01") !=
                ReferenceRead(lines, section, key, "\x01") ||
            FindProfileValue(stored, section, key, "\x01") !=
                ReferenceRead(storedLines, section, key, "\x01"))
            Broken("a read finds the value the profile rule finds");
        if (SameName(section, kSettingsSection) && StoredKeyIndex(key) >= 0)
            continue;
        if (FindProfileValue(before, section, key, "\x01") !=
            FindProfileValue(stored, section, key, "\x01"))
            Broken("every other key reads as before the store");
    }

    // Every line of the file before the store but the rewritten ones is kept,
    // as it was and in its order; a line may gain a line end only where that
    // file ended without one. Whatever else the store left is the entries it wrote
    // and perhaps a new [Config] header.
    const std::vector<FileLine> kept = LinesToKeep(lines);
    const std::vector<FileLine> now = LinesOf(stored);
    std::size_t next = 0;
    std::size_t added = 0;
    const auto isAdded = [&](const FileLine& line) {
        if (line.text == "[" + std::string(kSettingsSection) + "]")
            return true;
        for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
            if (line.text == std::string(kSettingKeys[i].name) + "=" + values[i])
                return true;
        }
        return false;
    };
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const bool last = k + 1 == kept.size() && kept[k].end.empty();
        while (next < now.size() &&
               !(now[next].text == kept[k].text && (now[next].end == kept[k].end || last))) {
            if (!isAdded(now[next]))
                Broken("a store adds no line but its entries and [Config]");
            ++added;
            ++next;
        }
        if (next == now.size())
            Broken("a store keeps every other line as it was, in order");
        ++next;
    }
    for (; next < now.size(); ++next, ++added) {
        if (!isAdded(now[next]))
            Broken("a store adds no line but its entries and [Config]");
    }
    if (added > kSettingKeys.size() + 1)
        Broken("a store adds at most its five entries and [Config]");

    // A byte-order mark at the start stays there, and none is added.
    if ((before.substr(0, 3) == kMark) != (stored.substr(0, 3) == kMark))
        Broken("a store keeps a byte-order mark at the start, and adds none");

    // Storing the same values again changes no byte.
    if (Store(stored, values) != stored)
        Broken("storing the same values again changes no byte");

    // A store over an earlier one leaves what the later store alone would.
    if (Store(Store(std::string(before), otherValues), values) != stored)
        Broken("a store over an earlier one leaves what it alone leaves");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The whole input as a settings file.
    for (const char* key : {"Tempo", "Beats", "BeepLength", "BeepFirst", "BeepOther", ""}) {
        const std::string value = FindProfileValue(input, "Config", key, "fallback");
        if (value.size() > TIniFile::kMaxValueLength)
            Broken("a value read is at most 255 characters");
    }
    const std::string updated = SetProfileValue(input, "Config", "Tempo", "123");
    if (FindProfileValue(updated, "Config", "Tempo", "") != "123")
        Broken("a value set reads back");
    const std::string again = SetProfileValue(updated, "Config", "Tempo", "124");
    if (FindProfileValue(again, "Config", "Tempo", "") != "124" || again.size() != updated.size())
        Broken("a value set again replaces the first in place");

    // The five settings stored into it. Their values come from the input's
    // last bytes, which stay part of the file: the file is the input as it
    // stands, so a seed is a plain profile file.
    const std::size_t valueBytes = std::min<std::size_t>(size, 48);
    FuzzBytes bytes(data + size - valueBytes, valueBytes);
    Values values, otherValues;
    for (std::string& value : values)
        value = std::to_string(bytes.Int32());
    for (std::string& value : otherValues)
        value = std::to_string(bytes.Int32());
    CheckStore(input, values, otherValues);

    // The whole input as a number.
    if (const auto number = ParseIntText(input)) {
        if (ParseIntText(std::to_string(*number)) != number)
            Broken("a number reads the same written out in decimal");
    }
    return 0;
}
