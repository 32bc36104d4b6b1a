#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pendulix {

// A profile (INI) file, read and written as the classic private profile
// functions did: "[Section]" headers and "Key=Value" lines; section and key
// names match without regard to case; spaces around names and values do not
// count; a value may be quoted; lines starting with ';' are comments; the
// first of duplicate sections or keys wins. A missing file, section or key
// gives the default.
//
// A bare file name lives in the user's configuration folder ($XDG_CONFIG_HOME,
// else ~/.config). Each write replaces the whole file atomically: a temporary
// file in the same folder, flushed to disk, then renamed over the old one
// (through a symbolic link, over its target), keeping every other line as it
// was and the file's permissions; a crash leaves the old file or the new one,
// never a torn one. A write that cannot be done raises EPlatformError
// "Unable to write to <name>".
class TIniFile {
public:
    static constexpr std::size_t kMaxValueLength = 255;

    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }
    // Where the file is (or would be).
    const std::string& Path() const { return path_; }

    // At most 255 characters of the value.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // The value as an integer: a leading "0x" or "0X" reads as '$' (hex), then
    // the integer-text rule; anything else gives fallback.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    // The folder a bare name is placed in.
    static std::string ConfigFolder();

private:
    std::string fileName_;
    std::string path_;
};

// The text of one value as the profile reader finds it in a file's contents
// (exposed for the fuzz target and tests).
std::string FindProfileValue(std::string_view contents, std::string_view section,
                             std::string_view key, std::string_view fallback);

// The contents with one key set (the whole file, rewritten in memory).
std::string SetProfileValue(std::string_view contents, std::string_view section,
                            std::string_view key, std::string_view value);

} // namespace pendulix
