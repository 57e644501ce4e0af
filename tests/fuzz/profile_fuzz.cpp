// Fuzzes the profile functions on arbitrary files and requests. Traps unless a refused request
// leaves the file as it was, and an accepted one reads back and changes nothing but its own
// lines: one value in place, whole key lines or sections gone, or new lines at one line
// boundary, with only the old last line's missing line end added before them.
//
// Input: a flags byte, two index bytes, then section, key and value as zero-terminated texts,
// then the file's bytes.
//   flags & 3     0 or 1: set the value; 2: delete the key; 3: delete the section
//   flags & 4     the section is the one named by the file's (index 1)th header
//   flags & 8     the key is the one named by the file's (index 2)th key line
//   flags & 16    names taken from the file are upper-cased
//   flags & 32    there is no file beforehand
//   flags & 64    the file starts with comment lines up to a little before 64 KiB (index 2
//                 says how little), so its lines cross the readers' buffer boundary
#include "kernel/ansi.h"

#include <win16.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Readers keep 64 KiB of a line; shorter inputs keep every line whole, which the oracle needs.
constexpr size_t MaxInput = 60000;
constexpr size_t MaxName = 32 * 1024;
constexpr size_t ReaderChunk = 64 * 1024;
constexpr const char* File = "control.ini";

std::string gDir;
std::string gPath;

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}
std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

// Lines with their line ends; a file's last line may have none.
std::vector<std::string_view> SplitLines(std::string_view file) {
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        size_t lf = file.find('\n');
        size_t length = lf == std::string_view::npos ? file.size() : lf + 1;
        lines.push_back(file.substr(0, length));
        file.remove_prefix(length);
    }
    return lines;
}

// The line's text after its leading blanks, without the line end (a CR before the LF, or at
// the end of the file, is part of it).
std::string_view TextOf(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return TrimLeft(line);
}

bool HeaderName(std::string_view line, std::string_view& name) {
    std::string_view text = TextOf(line);
    if (text.empty() || text.front() != '[') {
        return false;
    }
    size_t close = text.find(']', 1);
    name = Trim(text.substr(1, close == std::string_view::npos ? close : close - 1));
    return true;
}

bool KeyName(std::string_view line, std::string_view& name) {
    std::string_view text = TextOf(line);
    if (text.empty() || text.front() == '[' || text.front() == ';') {
        return false;
    }
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    name = TrimRight(text.substr(0, equals));
    return true;
}

std::string Pick(std::string_view file, bool header, uint8_t index, bool upper) {
    std::vector<std::string_view> names;
    for (std::string_view line : SplitLines(file)) {
        std::string_view name;
        if (header ? HeaderName(line, name) : KeyName(line, name)) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        return {};
    }
    std::string name(names[index % names.size()]);
    name = name.substr(0, name.find('\0'));
    if (upper) {
        for (char& c : name) {
            c = static_cast<char>(win16::ansi::ToUpper(static_cast<unsigned char>(c)));
        }
    }
    return name;
}

bool WriteFile(const std::string& bytes) {
    int fd = open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// False when the file is missing.
bool ReadFile(std::string& bytes) {
    bytes.clear();
    int fd = open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    Check(n == 0);
    return true;
}

// Names in the directory besides the profile: a write leaves no temporary file behind.
size_t StrayFiles() {
    DIR* dir = opendir(gDir.c_str());
    Check(dir != nullptr);
    size_t count = 0;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        count += name != "." && name != ".." && name != File;
    }
    closedir(dir);
    return count;
}

void RemoveDir() {
    unlink(gPath.c_str());
    rmdir(gDir.c_str());
}

std::string FileEol(std::string_view file) {
    size_t lf = file.find('\n');
    return lf != std::string_view::npos && lf > 0 && file[lf - 1] == '\r' ? "\r\n" : "\n";
}

// The oracle's byte loops give the fuzzer no guidance worth their cost; they go uninstrumented.
#define ORACLE_LOOP __attribute__((no_sanitize("coverage")))

ORACLE_LOOP size_t CommonPrefix(std::string_view a, std::string_view b) {
    size_t limit = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}
ORACLE_LOOP size_t CommonSuffix(std::string_view a, std::string_view b) {
    size_t limit = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
        ++n;
    }
    return n;
}

// after == before with part of one line of the key changed, past that line's '=', and no line
// break written.
bool ChangedInPlace(std::string_view before, std::string_view after, std::string_view key) {
    size_t prefix = CommonPrefix(before, after);
    // The suffix must not reach back into the prefix.
    size_t suffix =
        std::min(CommonSuffix(before, after), std::min(before.size(), after.size()) - prefix);
    std::string_view removed = before.substr(prefix, before.size() - prefix - suffix);
    std::string_view added = after.substr(prefix, after.size() - prefix - suffix);
    if (removed.empty() && added.empty()) {
        return true;
    }
    if (removed.find('\n') != std::string_view::npos ||
        added.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    size_t lineStart = prefix == 0 ? std::string_view::npos : before.rfind('\n', prefix - 1);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    size_t lineEnd = before.find('\n', prefix);
    std::string_view line =
        before.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                   : lineEnd + 1 - lineStart);
    std::string_view name;
    return before.substr(lineStart, prefix - lineStart).find('=') != std::string_view::npos &&
           KeyName(line, name) && win16::ansi::EqualNoCase(name, key);
}

// after == before with one of the texts inserted at a line boundary; a text that completes the
// old last line only at the end.
bool InsertedOneOf(std::string_view before, std::string_view after,
                   const std::vector<std::string>& atBoundary,
                   const std::vector<std::string>& atEnd) {
    if (after.size() <= before.size()) {
        return false;
    }
    const size_t length = after.size() - before.size();
    const size_t prefix = CommonPrefix(before, after);
    const size_t suffix = CommonSuffix(before, after);
    // Inserting at `at` keeps after[0, at) and everything past the insertion.
    auto fits = [&](size_t at, const std::string& text) {
        return at <= prefix && before.size() - at <= suffix && text.size() == length &&
               after.substr(at, length) == text;
    };
    for (const std::string& text : atEnd) {
        if (fits(before.size(), text)) {
            return true;
        }
    }
    for (size_t at = before.size() - std::min(suffix, before.size()); at <= prefix; ++at) {
        if (at > 0 && before[at - 1] != '\n') {
            continue;
        }
        for (const std::string& text : atBoundary) {
            if (fits(at, text)) {
                return true;
            }
        }
    }
    return false;
}

// The file less the lines that removable() picks, called on each line in turn.
template <typename Removable> std::string WithoutLines(std::string_view file, Removable removable) {
    std::string kept;
    for (std::string_view line : SplitLines(file)) {
        if (!removable(line)) {
            kept += line;
        }
    }
    return kept;
}

std::string ReadValue(const std::string& section, const std::string& key, size_t size) {
    std::vector<char> buffer(size);
    SHORT n = GetPrivateProfileString(section.c_str(), key.c_str(), "\n", buffer.data(),
                                      static_cast<SHORT>(size), File);
    Check(n >= 0 && static_cast<size_t>(n) < size && buffer[static_cast<size_t>(n)] == '\0');
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// A name list of the given size ends in two zeros: after the last name's, or at the very end
// of the buffer when the names were cut.
void CheckList(const char* section, size_t size) {
    std::vector<char> buffer(size);
    SHORT n = GetPrivateProfileString(section, nullptr, "", buffer.data(), static_cast<SHORT>(size),
                                      File);
    Check(n >= 0 && static_cast<size_t>(n) < size);
    size_t count = static_cast<size_t>(n);
    Check(buffer[count] == '\0');
    if (size == 1) {
        Check(count == 0);
    } else if (count == 0) {
        Check(buffer[1] == '\0');
    } else {
        Check(buffer[count - 1] == '\0' || (count == size - 2 && buffer[size - 1] == '\0'));
    }
}

} // namespace

// The directory goes in $TMPDIR (tests/fuzz/run points it at a directory it removes, since
// libFuzzer may end without running atexit handlers), else in /dev/shm, else in /tmp.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/zova-profile-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    gDir = pattern;
    gPath = gDir + "/" + File;
    setenv("ZOVA_WINDIR", gDir.c_str(), 1);
    atexit(RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MaxInput) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data), size);
    uint8_t header[3] = {0, 0, 0};
    for (size_t i = 0; i < 3 && !input.empty(); ++i) {
        header[i] = static_cast<uint8_t>(input.front());
        input.remove_prefix(1);
    }
    std::string fields[3];
    for (std::string& field : fields) {
        size_t zero = input.find('\0');
        field = std::string(input.substr(0, zero));
        input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
    }
    const uint8_t flags = header[0];
    std::string before;
    if (flags & 64) {
        size_t length = ReaderChunk - 1 - (header[2] & 63);
        while (before.size() + 80 < length) {
            before += std::string(79, ';') + "\n";
        }
        before += std::string(length - before.size() - 1, ';') + "\n";
    }
    before += input;
    std::string section = flags & 4 ? Pick(before, true, header[1], flags & 16) : fields[0];
    std::string key = flags & 8 ? Pick(before, false, header[2], flags & 16) : fields[1];
    const std::string& value = fields[2];
    const int kind = flags & 3;
    const bool hasKey = kind != 3;
    const bool hasValue = kind < 2;
    const bool noFile = flags & 32;

    unlink(gPath.c_str());
    if (noFile) {
        before.clear();
    } else {
        Check(WriteFile(before));
    }

    // Readers on whatever the file holds: no crash, terminated results within the buffer.
    GetPrivateProfileInt(section.c_str(), key.c_str(), 7, File);
    CheckList(nullptr, 1 + header[1] % 64);
    CheckList(section.c_str(), 1 + header[2] % 64);

    const std::string trimmedSection(Trim(section));
    const std::string trimmedKey(Trim(key));
    const bool writable =
        trimmedSection.size() <= MaxName &&
        trimmedSection.find_first_of("\r\n]") == std::string::npos &&
        (!hasKey ||
         (trimmedKey.size() <= MaxName && trimmedKey.find_first_of("\r\n=") == std::string::npos &&
          (trimmedKey.empty() || (trimmedKey[0] != '[' && trimmedKey[0] != ';')))) &&
        (!hasValue || value.find_first_of("\r\n") == std::string::npos);
    const size_t bufferSize = std::min<size_t>(32767, value.size() + 2);
    const bool keyBefore = hasKey && !noFile && ReadValue(section, key, 2) != "\n";

    BOOL result = WritePrivateProfileString(section.c_str(), hasKey ? key.c_str() : nullptr,
                                            hasValue ? value.c_str() : nullptr, File);
    std::string after;
    bool exists = ReadFile(after);
    Check(StrayFiles() == 0);
    if (!writable) {
        Check(result == FALSE && exists == !noFile && after == before);
        return 0;
    }
    Check(result == TRUE);

    const auto sameName = [](std::string_view a, std::string_view b) {
        return win16::ansi::EqualNoCase(a, b);
    };
    if (kind == 3) {
        // Every section of the name goes, from its header to the next header.
        bool inRemoved = false;
        Check(after == WithoutLines(before, [&](std::string_view line) {
                  std::string_view name;
                  if (HeaderName(line, name)) {
                      inRemoved = sameName(name, trimmedSection);
                  }
                  return inRemoved;
              }));
        Check(exists == !noFile);
        return 0;
    }
    if (kind == 2) {
        // The key's lines go from the first section of the name, and no other line.
        bool seenFirst = false;
        bool inFirst = false;
        Check(after == WithoutLines(before, [&](std::string_view line) {
                  std::string_view name;
                  if (HeaderName(line, name)) {
                      inFirst = !seenFirst && sameName(name, trimmedSection);
                      seenFirst = seenFirst || inFirst;
                      return false;
                  }
                  return inFirst && KeyName(line, name) && sameName(name, trimmedKey);
              }));
        Check(ReadValue(section, key, 2) == "\n");
        Check(exists == !noFile);
        return 0;
    }

    Check(exists);
    std::string expected(Trim(value));
    expected.resize(std::min(expected.size(), bufferSize - 1));
    Check(ReadValue(section, key, bufferSize) == expected);
    if (keyBefore) {
        Check(ChangedInPlace(before, after, trimmedKey));
        return 0;
    }
    // A new key line at the end of its section, or a new section at the end of the file.
    const std::string eol = FileEol(before);
    const std::string keyLine = trimmedKey + "=" + value + eol;
    const std::string sectionLines = "[" + trimmedSection + "]" + eol + keyLine;
    std::string completion;
    if (!before.empty() && before.back() != '\n') {
        completion = before.back() == '\r' ? "\n" : eol;
    }
    std::vector<std::string> atEnd = {completion + keyLine, completion + sectionLines,
                                      completion + eol + sectionLines};
    std::vector<std::string> atBoundary = {keyLine};
    Check(InsertedOneOf(before, after, atBoundary, atEnd));
    return 0;
}
