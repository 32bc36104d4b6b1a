// SPDX-License-Identifier: MIT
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
// else ~/.config, the home folder coming from the password database when
// $HOME is not set). Each write replaces the whole file atomically: a
// temporary file in the same folder, flushed to disk, then renamed over the
// old one (through a symbolic link, over its target, which is created when it
// is missing), keeping every other line as it was and the file's
// permissions; a crash leaves the old file or the new one, never a torn one.
// Where the folder cannot take a new file but the file itself may be written,
// it is written in place and flushed. A write that cannot be done raises
// EPlatformError "Unable to write to <name>".
//
// Reads and writes may be gathered into a pass (TIniFile::Pass): the file is
// read once, under an advisory lock that keeps other processes' passes out
// (shared for reading, exclusive for writing), and a write pass replaces the
// file once, with all its changes, when committed. A write pass also removes
// temporary files that writers killed during their write left behind. Outside
// a pass each read and write is a pass of its own.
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

    class Pass {
    public:
        enum class Mode { Read, Write };
        // Takes the lock (waiting a couple of seconds at most for another
        // process's pass: one that hangs cannot stop this one) and reads the
        // file.
        Pass(const TIniFile& file, Mode mode);
        // Ends the pass; a write pass that was not committed writes nothing.
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        // Writes the file with the pass's changes (if there are any).
        void Commit();

    private:
        friend class TIniFile;
        const TIniFile& file_;
        Mode mode_;
        Pass* outer_ = nullptr;
        int lockFd_ = -1;
        std::string contents_;
        bool complete_ = true; // the file was read whole (or is missing)
        bool changed_ = false;
        // The pass made the file it locks (there was none), and has not yet
        // stored anything into its place.
        std::string made_;
    };

private:
    // Writes the file whole with these contents (complete: the old file was
    // read whole; locked: the pass holds the file's lock).
    void Replace(const std::string& contents, bool complete, bool locked) const;

    std::string fileName_;
    std::string path_;
    mutable Pass* pass_ = nullptr;
};

// The text of one value as the profile reader finds it in a file's contents
// (exposed for the fuzz target and tests).
std::string FindProfileValue(std::string_view contents, std::string_view section,
                             std::string_view key, std::string_view fallback);

// The contents with one key set (the whole file, rewritten in memory).
std::string SetProfileValue(std::string_view contents, std::string_view section,
                            std::string_view key, std::string_view value);

} // namespace pendulix
