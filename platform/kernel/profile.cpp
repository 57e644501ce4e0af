// Private profile (INI) files.
//
// Readers stream the file through a fixed buffer, so a huge or binary file costs time but never
// memory. Writers hold an exclusive flock on the file's directory for the whole
// read-modify-write, copy the old bytes with one edit applied into a fixed-name temporary file
// beside it, and rename that over the file: a reader sees either the old file or the new one.
#include "kernel/ansi.h"
#include "kernel/windows_dir.h"

#include <win16.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using win16::ansi::EqualNoCase;

constexpr size_t Chunk = 64 * 1024;
// Bytes of a line kept after its leading blanks: more than any name a writer accepts plus the
// longest value a 16-bit buffer can take, so longer lines lose nothing a caller can see.
constexpr size_t LineKeep = 64 * 1024;
constexpr size_t MaxName = 32 * 1024;
constexpr int MaxLinkHops = 40;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}
std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Reports the close error, which on some file systems is the first word of a failed write.
    bool Close() {
        if (fd_ < 0)
            return true;
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0 || errno == EINTR;
    }

  private:
    int fd_;
};

ssize_t PreadRetry(int fd, char* buffer, size_t size, uint64_t offset) {
    for (;;) {
        ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Only regular files are profiles; O_NONBLOCK keeps a FIFO planted at the name from hanging us.
int OpenRegular(int dirFd, const char* name, int extraFlags) {
    int fd;
    do {
        fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// ---------------------------------------------------------------- lines

enum class Eol { None, Lf, CrLf, Cr };

struct Line {
    uint64_t start = 0;      // first byte of the line
    uint64_t textStart = 0;  // first byte after the leading blanks
    uint64_t contentEnd = 0; // just past the content, before the line end
    uint64_t end = 0;        // just past the line end
    std::string_view text;   // content from textStart, at most LineKeep bytes of it
    bool cut = false;        // the content goes on past text
    Eol eol = Eol::None;
};

// Splits a file into lines, keeping at most LineKeep bytes of each. A CR before the LF, or
// a CR as the file's last byte, belongs to the line end.
class LineScanner {
  public:
    explicit LineScanner(int fd) : fd_(fd), buffer_(new char[Chunk]) {}

    bool Next(Line& line);
    bool Failed() const { return failed_; }
    // Where the first line begins: past a byte-order mark, once Next was called.
    uint64_t Origin() const { return origin_; }

  private:
    bool Fill();

    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t pos_ = 0;
    size_t length_ = 0;
    uint64_t base_ = 0; // file offset of buffer_[0]
    bool done_ = false;
    bool failed_ = false;
    uint64_t origin_ = 0;
    std::string kept_;
};

bool LineScanner::Fill() {
    base_ += length_;
    pos_ = 0;
    length_ = 0;
    if (done_ || fd_ < 0)
        return false;
    ssize_t n = PreadRetry(fd_, buffer_.get(), Chunk, base_);
    if (n <= 0) {
        failed_ = n < 0;
        done_ = true;
        return false;
    }
    length_ = static_cast<size_t>(n);
    // A UTF-8 byte-order mark, as some editors write first, belongs to no line: writers keep it
    // where it stands and readers see the first line without it.
    if (base_ == 0 && length_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0)
        pos_ = origin_ = 3;
    return true;
}

bool LineScanner::Next(Line& line) {
    while (pos_ == length_)
        if (!Fill())
            return false;
    line.start = base_ + pos_;
    kept_.clear();
    const char* direct = nullptr;
    size_t directLength = 0;
    bool leading = true;
    uint64_t blanks = 0;
    uint64_t contentLength = 0; // after the leading blanks, a final CR included
    char last = 0;
    bool sawLf = false;
    for (;;) {
        if (pos_ == length_ && !Fill())
            break;
        const char* begin = buffer_.get() + pos_;
        size_t available = length_ - pos_;
        if (leading) {
            size_t skipped = 0;
            while (skipped < available && IsBlank(begin[skipped]))
                ++skipped;
            blanks += skipped;
            pos_ += skipped;
            if (skipped == available)
                continue;
            begin += skipped;
            available -= skipped;
            leading = false;
        }
        const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
        size_t segment = lf ? static_cast<size_t>(lf - begin) : available;
        if (segment > 0)
            last = begin[segment - 1];
        if (lf && contentLength == 0) {
            // The whole line lies in the buffer: no copy.
            direct = begin;
            directLength = std::min(segment, LineKeep);
        } else if (kept_.size() < LineKeep) {
            kept_.append(begin, std::min(segment, LineKeep - kept_.size()));
        }
        contentLength += segment;
        pos_ += segment;
        if (lf) {
            ++pos_;
            sawLf = true;
            break;
        }
    }
    bool endsInCr = contentLength > 0 && last == '\r';
    if (sawLf) {
        line.eol = endsInCr ? Eol::CrLf : Eol::Lf;
    } else {
        line.eol = endsInCr ? Eol::Cr : Eol::None;
    }
    uint64_t contentBytes = contentLength - (endsInCr ? 1 : 0);
    std::string_view kept = direct ? std::string_view(direct, directLength) : kept_;
    line.text = kept.substr(0, static_cast<size_t>(std::min<uint64_t>(kept.size(), contentBytes)));
    line.cut = contentBytes > line.text.size();
    line.textStart = line.start + blanks;
    line.contentEnd = line.textStart + contentBytes;
    line.end = base_ + pos_;
    return true;
}

// ---------------------------------------------------------------- line meaning

enum class Kind { Blank, Comment, Section, Key, Other };

struct Entry {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
    size_t equals = 0; // index of '=' in the line's text
};

Entry Classify(const Line& line) {
    Entry entry;
    std::string_view text = line.text;
    if (text.empty()) {
        entry.kind = Kind::Blank;
        return entry;
    }
    if (text.front() == ';') {
        entry.kind = Kind::Comment;
        return entry;
    }
    if (text.front() == '[') {
        size_t close = text.find(']', 1);
        if (close == std::string_view::npos && line.cut) {
            // A header longer than any name: a section that nothing can address.
            entry.kind = Kind::Other;
            return entry;
        }
        entry.kind = Kind::Section;
        entry.name = Trim(text.substr(1, close == std::string_view::npos ? close : close - 1));
        return entry;
    }
    size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return entry;
    entry.kind = Kind::Key;
    entry.equals = equals;
    entry.name = TrimRight(text.substr(0, equals));
    entry.value = TrimLeft(text.substr(equals + 1));
    if (!line.cut)
        entry.value = TrimRight(entry.value);
    return entry;
}

// ---------------------------------------------------------------- reading

int OpenProfile(LPCSTR file) {
    std::string path = win16::ResolveProfilePath(file);
    if (path.empty())
        return -1;
    return OpenRegular(AT_FDCWD, path.c_str(), 0);
}

// The value of the first matching key in the first matching section, at most limit bytes.
bool FindValue(LPCSTR file, std::string_view section, std::string_view key, size_t limit,
               std::string& value) {
    Fd fd(OpenProfile(file));
    if (!fd.valid())
        return false;
    LineScanner scanner(fd.get());
    Line line;
    bool inSection = false;
    while (scanner.Next(line)) {
        Entry entry = Classify(line);
        if (entry.kind == Kind::Section) {
            if (inSection)
                return false;
            inSection = EqualNoCase(entry.name, section);
        } else if (inSection && entry.kind == Kind::Key && EqualNoCase(entry.name, key)) {
            value.assign(entry.value.substr(0, limit));
            return true;
        }
    }
    return false;
}

// Names, each zero-terminated, then one more zero. When they overflow, the buffer still ends
// with two zeros and the count is size - 2, as callers of the classic function test for.
class NameList {
  public:
    NameList(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

    // False once the buffer is full.
    bool Add(std::string_view name) {
        if (full_)
            return false;
        if (name.empty()) {
            // An empty name would read as the end of the list.
            return true;
        }
        if (pos_ + name.size() + 2 <= size_) {
            std::memcpy(buffer_ + pos_, name.data(), name.size());
            pos_ += name.size();
            buffer_[pos_++] = '\0';
            return true;
        }
        full_ = true;
        if (size_ < 2) {
            buffer_[0] = '\0';
            pos_ = 0;
            return false;
        }
        // Right after a name that ends at size - 2, nothing of this one fits.
        if (pos_ < size_ - 2)
            std::memcpy(buffer_ + pos_, name.data(), size_ - 2 - pos_);
        buffer_[size_ - 2] = '\0';
        buffer_[size_ - 1] = '\0';
        pos_ = size_ - 2;
        return false;
    }

    SHORT Finish() {
        if (!full_) {
            buffer_[pos_] = '\0';
            if (pos_ == 0 && size_ >= 2)
                buffer_[1] = '\0';
        }
        return static_cast<SHORT>(pos_);
    }

  private:
    char* buffer_;
    size_t size_;
    size_t pos_ = 0;
    bool full_ = false;
};

// Section names when section is null, else the key names of the first matching section.
SHORT ListNames(LPCSTR file, LPCSTR section, LPSTR buffer, SHORT size) {
    NameList list(buffer, static_cast<size_t>(size));
    Fd fd(OpenProfile(file));
    if (fd.valid()) {
        std::string_view wanted = section ? Trim(section) : std::string_view();
        LineScanner scanner(fd.get());
        Line line;
        bool inSection = false;
        while (scanner.Next(line)) {
            Entry entry = Classify(line);
            if (entry.kind == Kind::Section) {
                if (!section) {
                    if (!list.Add(entry.name))
                        break;
                    continue;
                }
                if (inSection)
                    break;
                inSection = EqualNoCase(entry.name, wanted);
            } else if (inSection && entry.kind == Kind::Key) {
                if (!list.Add(entry.name))
                    break;
            }
        }
    }
    return list.Finish();
}

SHORT CopyCut(std::string_view text, LPSTR buffer, SHORT size) {
    size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<SHORT>(count);
}

// ---------------------------------------------------------------- writing

struct Edit {
    uint64_t from;
    uint64_t to;
    std::string text;
};

const char* EolText(Eol eol) {
    return eol == Eol::CrLf ? "\r\n" : "\n";
}

// What ends a line that has no line end yet, so that text can follow it.
const char* Completion(Eol eol, const char* fileEol) {
    switch (eol) {
    case Eol::None: return fileEol;
    case Eol::Cr: return "\n";
    default: return "";
    }
}

struct Request {
    std::string_view section;
    std::string_view key; // with hasKey false: delete the section
    std::string_view value;
    bool hasKey = false;
    bool hasValue = false; // with hasValue false: delete the key
};

// Works out the edits that carry out the request. False when the old file cannot be read.
bool PlanEdits(int oldFd, const Request& request, std::vector<Edit>& edits) {
    LineScanner scanner(oldFd);
    Line line;
    std::string fileEol = "\n";
    bool firstLine = true;
    bool anyLine = false;
    uint64_t fileEnd = 0;
    Eol lastEol = Eol::None;
    bool lastBlank = false;

    bool inFirst = false;   // inside the first matching section
    bool seenFirst = false; // that section has begun
    bool found = false;     // the key to set is there
    uint64_t insertAt = 0;  // after the header or the section's last key line
    Eol insertEol = Eol::None;
    bool deleting = false; // inside a section being deleted
    uint64_t deleteFrom = 0;

    while (scanner.Next(line)) {
        if (firstLine) {
            fileEol = EolText(line.eol);
            firstLine = false;
        }
        Entry entry = Classify(line);
        if (entry.kind == Kind::Section) {
            bool matches = EqualNoCase(entry.name, request.section);
            if (deleting) {
                edits.push_back({deleteFrom, line.start, {}});
                deleting = false;
            }
            if (inFirst) {
                inFirst = false;
                if (request.hasKey) {
                    // Nothing after the first matching section concerns a key.
                    break;
                }
            }
            if (matches && !request.hasKey) {
                // Every section of that name goes, so no later one shows through.
                deleting = true;
                deleteFrom = line.start;
            } else if (matches && !seenFirst) {
                seenFirst = true;
                inFirst = true;
                insertAt = line.end;
                insertEol = line.eol;
            }
        } else if (inFirst && entry.kind == Kind::Key) {
            if (EqualNoCase(entry.name, request.key)) {
                if (!request.hasValue) {
                    // Duplicates go too, so the deleted key does not come back.
                    edits.push_back({line.start, line.end, {}});
                } else if (!found) {
                    found = true;
                    std::string_view old = line.text.substr(entry.equals + 1);
                    if (line.cut || old != request.value) {
                        edits.push_back({line.textStart + entry.equals + 1, line.contentEnd,
                                         std::string(request.value)});
                    }
                    break;
                }
            }
            insertAt = line.end;
            insertEol = line.eol;
        }
        anyLine = true;
        fileEnd = line.end;
        lastEol = line.eol;
        lastBlank = entry.kind == Kind::Blank;
    }
    if (scanner.Failed())
        return false;
    if (!anyLine)
        fileEnd = scanner.Origin();
    if (deleting)
        edits.push_back({deleteFrom, fileEnd, {}});
    if (!request.hasKey || !request.hasValue || found)
        return true;
    std::string keyLine = std::string(request.key) + "=" + std::string(request.value) + fileEol;
    if (seenFirst) {
        edits.push_back({insertAt, insertAt, Completion(insertEol, fileEol.c_str()) + keyLine});
        return true;
    }
    std::string text;
    if (anyLine) {
        text = Completion(lastEol, fileEol.c_str());
        if (!lastBlank)
            text += fileEol;
    }
    text += "[" + std::string(request.section) + "]" + fileEol + keyLine;
    edits.push_back({fileEnd, fileEnd, std::move(text)});
    return true;
}

// Copies [from, to) of the old file; to == UINT64_MAX copies up to its end.
bool CopyRange(int oldFd, uint64_t from, uint64_t to, int outFd, char* buffer) {
    while (from < to) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(Chunk, to - from));
        ssize_t n = PreadRetry(oldFd, buffer, want, from);
        if (n < 0)
            return false;
        if (n == 0) {
            // The file ended early: it changed under us, so the plan no longer fits.
            return to == UINT64_MAX;
        }
        if (!WriteAll(outFd, buffer, static_cast<size_t>(n)))
            return false;
        from += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteEdited(int oldFd, const std::vector<Edit>& edits, int outFd) {
    std::unique_ptr<char[]> buffer(new char[Chunk]);
    uint64_t pos = 0;
    for (const Edit& edit : edits) {
        if (oldFd >= 0 && !CopyRange(oldFd, pos, edit.from, outFd, buffer.get()))
            return false;
        if (!WriteAll(outFd, edit.text.data(), edit.text.size()))
            return false;
        pos = edit.to;
    }
    return oldFd < 0 || CopyRange(oldFd, pos, UINT64_MAX, outFd, buffer.get());
}

std::string DirName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a write was refused when errno cannot say it; empty: errno says it.
std::string refusal;

// A link in a folder that others may write to (sticky or world-writable), owned neither by the
// writer nor by the folder's owner, may have been planted there to turn the write elsewhere: it
// is not followed, as the kernel's protection of such links would refuse it.
bool MayFollow(const std::string& link, const struct stat& linkStat) {
    if (linkStat.st_uid == geteuid())
        return true;
    struct stat dir;
    if (stat(DirName(link).c_str(), &dir) != 0)
        return false;
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) == 0 || linkStat.st_uid == dir.st_uid)
        return true;
    errno = EPERM;
    refusal = "it is a symbolic link of user " + std::to_string(linkStat.st_uid) +
              " in a folder others can write to, which is not followed";
    return false;
}

// Follows symbolic links to the file that really holds the profile; a missing file is its own
// final target. Empty on a loop, an unreadable link or one that is not followed (MayFollow).
std::string FinalTarget(std::string path) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? path : std::string();
        if (!S_ISLNK(st.st_mode))
            return path;
        if (!MayFollow(path, st))
            return {};
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1);
        ssize_t n;
        for (;;) {
            n = readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return {};
            if (static_cast<size_t>(n) < target.size())
                break;
            target.resize(target.size() * 2);
        }
        std::string next(target.data(), static_cast<size_t>(n));
        path = next.front() == '/' ? next : DirName(path) + "/" + next;
    }
    errno = ELOOP;
    return {};
}

// Like mkdir -p, with 0700 for each directory it makes.
bool MakeDirectories(const std::string& dir) {
    if (dir.empty())
        return false;
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/')
            continue;
        std::string prefix = dir.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) == 0)
            continue;
        // A read-only parent may answer EROFS or EACCES for a directory that is already there.
        // Otherwise mkdir's own answer says why.
        int why = errno;
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) {
            errno = why;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

bool LockExclusive(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Line breaks would add lines of their own; the rest could never be read back.
bool IsWritableSection(std::string_view name) {
    return name.size() <= MaxName && name.find_first_of("\r\n]") == std::string_view::npos;
}
bool IsWritableKey(std::string_view name) {
    return name.size() <= MaxName && name.find_first_of("\r\n=") == std::string_view::npos &&
           (name.empty() || (name.front() != '[' && name.front() != ';'));
}

// One line per failure; the same failure again, as the dialog's OK writes three keys, is not
// said twice in a row.
std::string lastWriteFailure;

BOOL SayNotWritten(const std::string& path) {
    std::string line = "zova: cannot write the settings file " + path + ": " +
                       (refusal.empty() ? std::string(std::strerror(errno)) : refusal);
    refusal.clear();
    if (line != lastWriteFailure)
        std::fprintf(stderr, "%s\n", line.c_str());
    lastWriteFailure = line;
    return FALSE;
}

// The desktop's savers share one password, scrambled but not hidden, in [ScreenSaver]: a file
// that holds it is for its owner's eyes only.
bool SetsThePassword(const Request& request) {
    return request.hasKey && request.hasValue && !request.value.empty() &&
           EqualNoCase(request.section, "ScreenSaver") && EqualNoCase(request.key, "Password");
}

// Set when a write made a file that others could read its owner's alone; said once.
bool madePrivate = false;
bool saidPrivate = false;

// Replaces dir/name with the edited copy of its old content, under the directory's lock.
bool Rewrite(const std::string& dir, const std::string& name, const Request& request) {
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid() || !LockExclusive(dirFd.get()))
        return false;
    Fd oldFd(OpenRegular(dirFd.get(), name.c_str(), O_NOFOLLOW));
    if (!oldFd.valid() && errno != ENOENT)
        return false;
    struct stat oldStat {};
    if (oldFd.valid() && fstat(oldFd.get(), &oldStat) != 0)
        return false;
    // A read-only file is its owner's way of freezing it: the write fails, as on the desktop,
    // for a privileged writer too.
    if (oldFd.valid() && (oldStat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    if (oldFd.valid() && faccessat(dirFd.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    std::vector<Edit> edits;
    if (!PlanEdits(oldFd.get(), request, edits))
        return false;
    if (edits.empty())
        return true;

    // One fixed name per file: a writer that died leaves at most this one file, and whatever
    // it left is removed here before a fresh one is made.
    std::string temp = "." + name + ".tmp";
    if (unlinkat(dirFd.get(), temp.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR)
        return false;
    int rawOut = openat(dirFd.get(), temp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (rawOut < 0)
        return false;
    Fd out(rawOut);
    bool ok = true;
    if (oldFd.valid()) {
        if (oldStat.st_uid != geteuid() || oldStat.st_gid != getegid()) {
            // Only a privileged writer can give the file back to its owner; others keep theirs.
            (void)!fchown(out.get(), oldStat.st_uid, oldStat.st_gid);
        }
        mode_t mode = oldStat.st_mode & 07777;
        if (SetsThePassword(request) && (mode & 077) != 0) {
            mode = 0600;
            madePrivate = true;
        }
        ok = fchmod(out.get(), mode) == 0;
    } else {
        // The umask may have taken bits away from 0600 at creation; the mode is exactly 0600.
        ok = fchmod(out.get(), 0600) == 0;
    }
    ok = ok && WriteEdited(oldFd.get(), edits, out.get());
    ok = ok && fsync(out.get()) == 0;
    ok = out.Close() && ok;
    ok = ok && renameat(dirFd.get(), temp.c_str(), dirFd.get(), name.c_str()) == 0;
    if (!ok) {
        int why = errno;
        unlinkat(dirFd.get(), temp.c_str(), 0);
        errno = why;
        return false;
    }
    // Some file systems cannot sync a directory; the rename itself has happened.
    return fsync(dirFd.get()) == 0 || errno == EINVAL;
}

} // namespace

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, SHORT defaultValue, LPCSTR file) {
    if (!section || !key || !file)
        return 0;
    std::string value;
    if (!FindValue(file, Trim(section), Trim(key), LineKeep, value))
        return static_cast<UINT>(defaultValue);
    std::string_view digits = TrimLeft(value);
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // 16-bit arithmetic, as the classic function did it: "65535" and "-1" are the same word.
    uint32_t result = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        result = (result * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFF;
    }
    if (negative)
        result = (0x10000 - result) & 0xFFFF;
    return static_cast<UINT>(result);
}

SHORT GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer,
                              SHORT size, LPCSTR file) {
    if (!buffer || size <= 0)
        return 0;
    if (!file) {
        buffer[0] = '\0';
        return 0;
    }
    if (!section || !key)
        return ListNames(file, section, buffer, size);
    std::string value;
    if (FindValue(file, Trim(section), Trim(key), static_cast<size_t>(size) - 1, value))
        return CopyCut(value, buffer, size);
    return CopyCut(defaultText ? defaultText : "", buffer, size);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section || !file)
        return FALSE;
    Request request;
    request.section = Trim(section);
    request.hasKey = key != nullptr;
    request.key = key ? Trim(key) : std::string_view();
    request.hasValue = value != nullptr;
    request.value = value ? std::string_view(value) : std::string_view();
    if (!IsWritableSection(request.section) || (request.hasKey && !IsWritableKey(request.key)) ||
        request.value.find_first_of("\r\n") != std::string_view::npos) {
        return FALSE;
    }
    std::string path = win16::ResolveProfilePath(file);
    if (path.empty() || path.back() == '/')
        return FALSE;
    // From here on a refusal is the file system's: it is said, as the program shows none.
    if (win16::IsBareProfileName(file) && !MakeDirectories(win16::WindowsDirectory()))
        return SayNotWritten(path);
    std::string target = FinalTarget(path);
    if (target.empty())
        return SayNotWritten(path);
    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return SayNotWritten(path);
    }
    madePrivate = false;
    if (!Rewrite(DirName(target), name, request))
        return SayNotWritten(path);
    lastWriteFailure.clear();
    if (madePrivate && !saidPrivate) {
        saidPrivate = true;
        std::fprintf(stderr,
                     "zova: the settings file %s holds the password and others could read it: it "
                     "is now its owner's alone (mode 0600)\n",
                     path.c_str());
    }
    return TRUE;
}
