/*
 * Carries out DOS file, directory, search, clock and console functions on top of host folders. A
 * path passes through resolve, which yields a drive, its DOS name parts and a host path, and then
 * through check, which raises the device's simulated faults with the critical error handler; only
 * after that is the host touched. Open files sit in a slot table whose index plus five is the DOS
 * handle. Drive letters may share one device and with it the fault flags and the count of used
 * bytes, while the current folder belongs to the letter. File times come from the supplied clock
 * and are set when a handle is closed.
 */
#include "dos_files.h"

#include "clock/clock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orv::dos {

namespace {

constexpr uint16_t kFirstFileHandle = 5;  // 0..4: standard devices
constexpr uint16_t kStdOut = 1;
constexpr uint16_t kStdErr = 2;
constexpr size_t kMaxFileHandles = 15;    // FILES=20 less the five standard ones
constexpr uint64_t kMaxReportedBytes = 2'147'450'880ULL;  // 65 535 clusters of 32 KB

std::string upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// isalnum depends on the locale, so the second test keeps letters to ASCII. Dot, '*' and '?' are
// not in the list, which is why a path with wildcards is refused by truncate83.
bool legalChar(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return (static_cast<unsigned char>(c) < 0x80);
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// Cuts a path component to 8.3 as DOS does (longer parts are truncated).
// Returns false for characters DOS refuses.
bool truncate83(std::string_view comp, std::string& out)
{
    // "longfilename.text" becomes LONGFILE.TEX and "a." becomes A, while ".x" (no name) and
    // "a.b.c" (a second dot) are refused.
    const size_t dot = comp.find('.');
    std::string_view name = comp.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : comp.substr(dot + 1);
    if (name.empty() || ext.find('.') != std::string_view::npos)
        return false;
    // The cut comes before the character test, so only characters that survive it are judged.
    name = name.substr(0, 8);
    ext = ext.substr(0, 3);
    for (char c : name)
        if (!legalChar(c))
            return false;
    for (char c : ext)
        if (!legalChar(c))
            return false;
    out = upper(name);
    if (!ext.empty()) {
        out += '.';
        out += upper(ext);
    }
    return true;
}

// Adds up plain file lengths without rounding to clusters; folders count as nothing. The
// constructor calls this once for a device of fixed capacity, and later changes are tracked in
// Device::used.
uint64_t treeBytes(const fs::path& root)
{
    uint64_t sum = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            sum += it->file_size(ec);
    return sum;
}

// Compares path parts, not text, so /disk/c does not contain /disk/cd. Canonical paths have
// symbolic links followed, and the weak form also accepts a last part that does not exist yet, as
// for a file about to be created.
bool within(const fs::path& root, const fs::path& p)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(root, ec);
    const fs::path b = fs::weakly_canonical(p, ec);
    if (ec)
        return false;
    auto ai = a.begin();
    auto bi = b.begin();
    for (; ai != a.end(); ++ai, ++bi)
        if (bi == b.end() || *ai != *bi)
            return false;
    return true;
}

}  // namespace

// The state behind one or more drive letters. Drives point here without owning it; devices_ is the
// owner.
struct DosFiles::Device {
    fs::path root;
    bool writeProtected = false;
    bool notReady = false;
    bool generalFailure = false;
    std::optional<uint64_t> capacity;
    // Starts from the tree's size only when a capacity is set, and limits space only in that case.
    // Create, write and remove must keep it in step with the host files.
    uint64_t used = 0;
    uint8_t lastLetter = 0;  // drive index last used for this device
    int letters = 0;
};

// The current folder is kept per letter, so two letters on one device can stand in different
// folders. An empty list is the root.
struct DosFiles::Drive {
    uint8_t index = 0;
    Device* device = nullptr;
    std::vector<std::string> cwd;  // DOS names, upper case
};

// One open file. A phantom keeps fd at -1, so code must test for it before making a host call.
struct DosFiles::Handle {
    int fd = -1;
    Drive* drive = nullptr;
    uint8_t mode = 0;
    bool phantom = false;  // opened on an ignored critical error: no file behind it
    bool written = false;
    std::optional<std::pair<uint16_t, uint16_t>> stamp;  // time, date set by function 57h
};

// Result of resolving a path. Empty comps mean the drive's root; exists == false with a host path
// set means the folder is there but the last name is not, which is what create needs.
struct DosFiles::Resolved {
    Drive* drive = nullptr;
    std::vector<std::string> comps;
    fs::path host;
    bool exists = false;
    bool isDir = false;
};

DosFiles::DosFiles(const std::vector<DriveSpec>& drives, char currentDrive, clock::Clock& clock) : clock_(clock)
{
    // One slot per letter, A at index 0; an empty slot is a drive that does not exist.
    drives_.resize(26);
    for (const DriveSpec& s : drives) {
        if (s.aliasOf)
            continue;
        auto dev = std::make_unique<Device>();
        dev->root = s.root;
        std::error_code ec;
        fs::create_directories(s.root, ec);
        dev->writeProtected = s.writeProtected;
        dev->notReady = s.notReady;
        dev->generalFailure = s.generalFailure;
        dev->capacity = s.capacityBytes;
        if (s.capacityBytes)
            dev->used = treeBytes(s.root);
        auto d = std::make_unique<Drive>();
        d->index = static_cast<uint8_t>(std::toupper(s.letter) - 'A');
        d->device = dev.get();
        dev->lastLetter = d->index;
        dev->letters = 1;
        drives_[d->index] = std::move(d);
        // Moving the pointer leaves the Device where it is, so the raw pointer stored in the Drive
        // stays valid while devices_ grows.
        devices_.push_back(std::move(dev));
    }
    // Aliases need a second pass because their target may come later in the list. An alias whose
    // target is absent gets no drive.
    for (const DriveSpec& s : drives) {
        if (!s.aliasOf)
            continue;
        Drive* target = drive(static_cast<uint8_t>(std::toupper(*s.aliasOf) - 'A'));
        if (!target)
            continue;
        auto d = std::make_unique<Drive>();
        d->index = static_cast<uint8_t>(std::toupper(s.letter) - 'A');
        d->device = target->device;
        ++d->device->letters;
        drives_[d->index] = std::move(d);
    }
    const uint8_t want = static_cast<uint8_t>(std::toupper(currentDrive) - 'A');
    // A start drive that is not configured falls back to index 2, drive C.
    current_ = drive(want) ? want : 2;
}

DosFiles::~DosFiles()
{
    for (auto& h : handles_)
        if (h && h->fd >= 0)
            ::close(h->fd);
}

// Returns null for an unused letter or an index past the table. Callers rely on this for odd
// characters: '1' minus 'A' wraps to 240 in eight bits and is rejected here.
DosFiles::Drive* DosFiles::drive(uint8_t index)
{
    return index < drives_.size() ? drives_[index].get() : nullptr;
}

bool DosFiles::driveExists(uint8_t d) const
{
    return d < drives_.size() && drives_[d] != nullptr;
}

// An unknown drive leaves the current one as it was, and the caller still receives the number of
// drive slots, 26.
uint8_t DosFiles::setCurrentDrive(uint8_t d)
{
    if (Drive* dr = drive(d)) {
        current_ = d;
        dr->device->lastLetter = d;
    }
    return static_cast<uint8_t>(drives_.size());
}

DosError DosFiles::logicalDriveMap(uint8_t drive1, uint8_t& letter)
{
    // Drive numbers here are one-based with 0 for the current drive, while the table is
    // zero-based. The same convention holds in currentDirectory and diskFree.
    Drive* d = drive(drive1 == 0 ? current_ : static_cast<uint8_t>(drive1 - 1));
    if (!d)
        return DosError::InvalidDrive;
    // The answer is one-based too: if A and B share a device and B was used last, lastLetter is 1
    // and the result is 2. Zero means the device has a single letter.
    letter = d->device->letters > 1 ? static_cast<uint8_t>(d->device->lastLetter + 1) : 0;
    return DosError::None;
}

// The flags go to the device, so other letters sharing it see the same condition.
void DosFiles::setDriveCondition(char letter, bool writeProtected, bool notReady, bool generalFailure)
{
    if (Drive* d = drive(static_cast<uint8_t>(std::toupper(letter) - 'A'))) {
        d->device->writeProtected = writeProtected;
        d->device->notReady = notReady;
        d->device->generalFailure = generalFailure;
    }
}

// Gate to pass before touching a device. None alone does not mean the operation may go ahead: when
// ignored is set, the caller must decide what an ignored fault looks like to the program. An abort
// leaves by exception, so callers must not hold half-made state here.
DosError DosFiles::check(Drive& d, bool writing, bool& ignored)
{
    ignored = false;
    d.device->lastLetter = d.index;
    // Conditions are read afresh on each round, so a handler that clears the fault and answers
    // Retry gets through. If several are set, "not ready" is reported before a general failure,
    // and write protection last.
    for (;;) {
        CriticalCode code;
        if (d.device->notReady)
            code = CriticalCode::DriveNotReady;
        else if (d.device->generalFailure)
            code = CriticalCode::GeneralFailure;
        else if (writing && d.device->writeProtected)
            code = CriticalCode::WriteProtected;
        else
            return DosError::None;
        if (!critical_)
            return DosError::FailOnCritical;
        const CriticalReply reply = critical_({.code = code, .drive = d.index, .writing = writing});
        switch (reply.action) {
        case CriticalAction::Retry:
            // Continues the outer loop, not the switch.
            continue;
        case CriticalAction::Ignore:
            ignored = true;
            return DosError::None;
        case CriticalAction::Abort:
            throw ProgramAborted();
        case CriticalAction::Fail:
            return static_cast<DosError>(reply.errorCode);
        }
    }
}

// Works in two stages: first the text becomes a list of upper-case 8.3 names, then that list is
// walked on the host. With GAMES as current folder, "..\data\x.txt" gives DATA, X.TXT. A missing
// last name is still a success, reported through out.exists; a missing folder on the way is
// PathNotFound.
DosError DosFiles::resolve(std::string_view path, Resolved& out, bool wantParentOnly)
{
    uint8_t di = current_;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        if (letter < 'A' || letter > 'Z')
            return DosError::InvalidDrive;
        di = static_cast<uint8_t>(letter - 'A');
        path.remove_prefix(2);
    }
    Drive* d = drive(di);
    if (!d)
        return DosError::InvalidDrive;
    out.drive = d;
    std::vector<std::string> comps;
    // A path without a leading separator starts from the current folder of the drive it names, so
    // "D:x" uses D's folder even while C is current.
    if (path.empty() || (path[0] != '\\' && path[0] != '/'))
        comps = d->cwd;
    size_t i = 0;
    // After the last part, i is one past the length, which ends the loop. The error choice below
    // uses the same fact: in "a\b" the part "b" leaves i at 4, above the length 3, so a bad name
    // there is FileNotFound and not PathNotFound.
    while (i <= path.size()) {
        size_t j = path.find_first_of("\\/", i);
        if (j == std::string_view::npos)
            j = path.size();
        const std::string_view c = path.substr(i, j - i);
        i = j + 1;
        // Doubled and trailing separators yield empty parts, which are dropped.
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            // Climbing above the drive's root is an error, not a stay at the root.
            if (comps.empty())
                return DosError::PathNotFound;
            comps.pop_back();
            continue;
        }
        std::string name;
        if (!truncate83(c, name))
            return i > path.size() ? DosError::FileNotFound : DosError::PathNotFound;
        comps.push_back(name);
    }
    // Walk the host folders, matching names without regard to case.
    fs::path host = d->device->root;
    // For a parent-only lookup the last name is not searched for, so the host path ends in the
    // upper-case DOS name and exists is false even if such an entry is present. Callers must test
    // for it themselves.
    const size_t walk = wantParentOnly && !comps.empty() ? comps.size() - 1 : comps.size();
    out.exists = true;
    out.isDir = true;
    for (size_t k = 0; k < comps.size(); ++k) {
        if (k >= walk) {
            host /= comps[k];
            out.exists = false;
            out.isDir = false;
            break;
        }
        std::error_code ec;
        bool found = false;
        for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // Host names that do not fit 8.3 are invisible to DOS programs. On a match the host's
            // own spelling goes into the path, which matters on a case-sensitive file system.
            if (validName83(n) && upper(n) == comps[k]) {
                host = it->path();
                found = true;
                out.isDir = it->is_directory(ec);
                break;
            }
        }
        if (!found) {
            if (k + 1 < comps.size())
                return DosError::PathNotFound;
            host /= comps[k];
            out.exists = false;
            out.isDir = false;
        } else if (!out.isDir && k + 1 < comps.size()) {
            return DosError::PathNotFound;
        }
    }
    // Name parts alone cannot leave the root, but a symbolic link met during the walk can, so the
    // finished path is tested.
    if (!within(d->device->root, host))
        return DosError::AccessDenied;
    out.comps = std::move(comps);
    out.host = host;
    return DosError::None;
}

// Resolves first, so a malformed path fails before the critical error handler is asked anything.
// The handler runs only for a drive that exists.
DosError DosFiles::prepare(std::string_view path, Resolved& r, bool parentOnly, bool writing, bool& ignored)
{
    ignored = false;
    if (DosError e = resolve(path, r, parentOnly); e != DosError::None)
        return e;
    return check(*r.drive, writing, ignored);
}

DosError DosFiles::currentDirectory(uint8_t drive1, std::string& out)
{
    Drive* d = drive(drive1 == 0 ? current_ : static_cast<uint8_t>(drive1 - 1));
    if (!d)
        return DosError::InvalidDrive;
    bool ignored = false;
    if (DosError e = check(*d, false, ignored); e != DosError::None)
        return e;
    // The result has no drive letter and no leading backslash; at the root it is empty.
    out.clear();
    for (size_t i = 0; i < d->cwd.size(); ++i) {
        if (i)
            out += '\\';
        out += d->cwd[i];
    }
    return DosError::None;
}

DosError DosFiles::changeDirectory(std::string_view path)
{
    Resolved r;
    // For a change of folder, a badly formed last name also counts as a missing path.
    if (DosError e = resolve(path, r, false); e != DosError::None)
        return e == DosError::FileNotFound ? DosError::PathNotFound : e;
    bool ignored = false;
    if (DosError e = check(*r.drive, false, ignored); e != DosError::None)
        return e;
    if (!r.exists || !r.isDir)
        return DosError::PathNotFound;
    // Sets the folder of the drive named in the path without making that drive current.
    r.drive->cwd = r.comps;
    return DosError::None;
}

DosError DosFiles::makeDirectory(std::string_view path)
{
    Resolved r;
    bool ignored = false;
    // If the fault was ignored, e is None here: the program is told of success although no folder
    // is made. Removing folders, deleting and renaming do the same.
    if (DosError e = prepare(path, r, true, true, ignored); e != DosError::None || ignored)
        return e;
    std::error_code ec;
    if (r.comps.empty() || fs::exists(r.host, ec))
        return DosError::AccessDenied;
    // An existing entry with another case is the same DOS name.
    Resolved again;
    // The first lookup left the last name unsearched and exists() may be case-sensitive. This full
    // lookup finds a host folder "Save" when SAVE is requested.
    if (resolve(path, again, false) == DosError::None && again.exists)
        return DosError::AccessDenied;
    return fs::create_directory(r.host, ec) ? DosError::None : DosError::AccessDenied;
}

DosError DosFiles::removeDirectory(std::string_view path)
{
    Resolved r;
    bool ignored = false;
    if (DosError e = prepare(path, r, false, true, ignored); e != DosError::None || ignored)
        return e;
    if (!r.exists || !r.isDir || r.comps.empty())
        return DosError::PathNotFound;
    // The drive's current folder may not be removed, since its stored path would then lead
    // nowhere.
    if (r.drive->cwd == r.comps)
        return DosError::CurrentDirectory;
    std::error_code ec;
    if (!fs::is_empty(r.host, ec) || !fs::remove(r.host, ec))
        return DosError::AccessDenied;
    return DosError::None;
}

DosError DosFiles::diskFree(uint8_t drive1, DiskFree& out)
{
    Drive* d = drive(drive1 == 0 ? current_ : static_cast<uint8_t>(drive1 - 1));
    if (!d)
        return DosError::InvalidDrive;
    bool ignored = false;
    if (DosError e = check(*d, false, ignored); e != DosError::None)
        return e;
    uint64_t total = 0;
    uint64_t avail = 0;
    // A fixed capacity is reported from our own byte count, clamped at zero if the files already
    // exceed it. Otherwise the host file system's figures are used, or zeros if they cannot be
    // read.
    if (d->device->capacity) {
        total = *d->device->capacity;
        avail = total > d->device->used ? total - d->device->used : 0;
    } else {
        struct statvfs st {};
        if (::statvfs(d->device->root.c_str(), &st) == 0) {
            total = uint64_t{st.f_blocks} * st.f_frsize;
            avail = uint64_t{st.f_bavail} * st.f_frsize;
        }
    }
    total = std::min(total, kMaxReportedBytes);
    avail = std::min(avail, total);
    uint16_t spc = 1;
    // Cluster counts are 16 bits wide, so the cluster doubles until the total fits. For 1 GB, 32
    // sectors would still give 65,536 clusters, one too many; 64 sectors give 32,768.
    while (spc < 64 && total / (512ULL * spc) > 65535)
        spc = static_cast<uint16_t>(spc * 2);
    out.sectorsPerCluster = spc;
    out.bytesPerSector = 512;
    out.totalClusters = static_cast<uint16_t>(std::min<uint64_t>(total / (512ULL * spc), 65535));
    out.freeClusters = static_cast<uint16_t>(std::min<uint64_t>(avail / (512ULL * spc), 65535));
    return DosError::None;
}

// Null for the standard devices, for numbers past the table and for closed slots. The functions
// that take a handle turn this into InvalidHandle.
DosFiles::Handle* DosFiles::handle(uint16_t h)
{
    if (h < kFirstFileHandle || static_cast<size_t>(h - kFirstFileHandle) >= handles_.size())
        return nullptr;
    return handles_[h - kFirstFileHandle].get();
}

// Counts occupied slots, because the table keeps the empty ones after a close.
size_t DosFiles::openHandles() const
{
    return static_cast<size_t>(std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h != nullptr; }));
}

namespace {

// Takes the lowest free slot, so with 5, 6 and 7 open and 6 closed, the next file gets 6 again.
// The table grows only when no gap is left; the limit on open files must be tested by the caller.
template <class V>
uint16_t placeHandle(V& handles, typename V::value_type h)
{
    for (size_t i = 0; i < handles.size(); ++i)
        if (!handles[i]) {
            handles[i] = std::move(h);
            return static_cast<uint16_t>(kFirstFileHandle + i);
        }
    handles.push_back(std::move(h));
    return static_cast<uint16_t>(kFirstFileHandle + handles.size() - 1);
}

}  // namespace

DosError DosFiles::create(std::string_view path, uint8_t attributes, uint16_t& out)
{
    Resolved r;
    if (DosError e = resolve(path, r, false); e != DosError::None)
        return e;
    if (openHandles() >= kMaxFileHandles)
        return DosError::TooManyOpenFiles;
    bool ignored = false;
    if (DosError e = check(*r.drive, true, ignored); e != DosError::None)
        return e;
    auto h = std::make_unique<Handle>();
    h->drive = r.drive;
    h->mode = open_mode::ReadWrite;
    if (ignored) {
        // DOS believes the directory entry was written.
        h->phantom = true;
    } else {
        if (r.comps.empty() || (r.exists && r.isDir))
            return DosError::AccessDenied;
        struct stat st {};
        // The old length has to be read before O_TRUNC discards it, so that its bytes can be given
        // back to the device.
        const bool had = ::stat(r.host.c_str(), &st) == 0;
        // Read-only is the one attribute honoured. The mode takes effect only for a new file, and
        // this descriptor stays writable regardless.
        const int fd = ::open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC, (attributes & attr::ReadOnly) ? 0444 : 0644);
        if (fd < 0)
            return DosError::AccessDenied;
        if (had && r.drive->device->used >= static_cast<uint64_t>(st.st_size))
            r.drive->device->used -= static_cast<uint64_t>(st.st_size);
        h->fd = fd;
        // Marks even an empty new file, so that close gives it the emulated time.
        h->written = true;
    }
    out = placeHandle(handles_, std::move(h));
    return DosError::None;
}

DosError DosFiles::open(std::string_view path, uint8_t mode, uint16_t& out)
{
    Resolved r;
    if (DosError e = resolve(path, r, false); e != DosError::None)
        return e;
    // Only the low two bits select the access; the rest of the mode byte is disregarded.
    if ((mode & 3) > open_mode::ReadWrite)
        return DosError::InvalidFunction;
    bool ignored = false;
    if (DosError e = check(*r.drive, false, ignored); e != DosError::None)
        return e;
    // Unlike create, an ignored fault yields no phantom here: without a readable directory the
    // file cannot be found.
    if (ignored)
        return DosError::FileNotFound;
    if (!r.exists)
        return DosError::FileNotFound;
    if (r.isDir)
        return DosError::AccessDenied;
    if (openHandles() >= kMaxFileHandles)
        return DosError::TooManyOpenFiles;
    const int flags = (mode & 3) == open_mode::Read ? O_RDONLY : (mode & 3) == open_mode::Write ? O_WRONLY : O_RDWR;
    const int fd = ::open(r.host.c_str(), flags);
    if (fd < 0)
        return DosError::AccessDenied;
    auto h = std::make_unique<Handle>();
    h->fd = fd;
    h->drive = r.drive;
    h->mode = mode & 3;
    out = placeHandle(handles_, std::move(h));
    return DosError::None;
}

DosError DosFiles::close(uint16_t hnum)
{
    Handle* h = handle(hnum);
    if (!h)
        return DosError::InvalidHandle;
    if (h->fd >= 0) {
        // Files that were only read keep their host times. For the others an explicit stamp takes
        // precedence over the clock.
        if (h->written || h->stamp) {
            int64_t seconds = clock_.wallSeconds();
            if (h->stamp) {
                const auto [t, d] = *h->stamp;
                std::tm tm{};
                // Unpacks the DOS format: date 0x2C21 has 22 in the year bits, month 1 and day 1,
                // thus 1 January 2002. tm counts years from 1900 and months from zero, hence + 80
                // and - 1.
                tm.tm_year = (d >> 9) + 80;
                tm.tm_mon = ((d >> 5) & 15) - 1;
                tm.tm_mday = d & 31;
                tm.tm_hour = t >> 11;
                tm.tm_min = (t >> 5) & 63;
                tm.tm_sec = (t & 31) * 2;
                // Read as UTC to mirror packTime, so a stamp reads back unchanged after the file
                // is reopened.
                seconds = ::timegm(&tm);
            }
            const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
            ::futimens(h->fd, times);
        }
        ::close(h->fd);
    }
    // Only the slot is emptied; erasing it would shift the numbers of later handles.
    handles_[hnum - kFirstFileHandle].reset();
    return DosError::None;
}

DosError DosFiles::read(uint16_t hnum, void* buffer, uint16_t count, uint16_t& got)
{
    got = 0;
    Handle* h = handle(hnum);
    if (!h)
        return DosError::InvalidHandle;
    if (h->mode == open_mode::Write)
        return DosError::AccessDenied;
    bool ignored = false;
    if (DosError e = check(*h->drive, false, ignored); e != DosError::None)
        return e;
    // Success with no bytes, which a program sees as the end of the file.
    if (ignored || h->phantom)
        return DosError::None;
    const ssize_t n = ::read(h->fd, buffer, count);
    if (n < 0)
        return DosError::AccessDenied;
    got = static_cast<uint16_t>(n);
    return DosError::None;
}

DosError DosFiles::write(uint16_t hnum, const void* buffer, uint16_t count, uint16_t& written)
{
    written = 0;
    if (hnum == kStdOut || hnum == kStdErr) {
        // Standard output and standard error are the console device.
        consoleWrite(std::string_view(static_cast<const char*>(buffer), count));
        written = count;
        return DosError::None;
    }
    Handle* h = handle(hnum);
    if (!h)
        return DosError::InvalidHandle;
    if (h->mode == open_mode::Read)
        return DosError::AccessDenied;
    bool ignored = false;
    if (DosError e = check(*h->drive, true, ignored); e != DosError::None)
        return e;
    // Claims that all bytes were written, so a program carries on after an ignored fault.
    if (ignored || h->phantom) {
        written = count;
        return DosError::None;
    }
    Device& dev = *h->drive->device;
    struct stat st {};
    ::fstat(h->fd, &st);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t pos = static_cast<uint64_t>(::lseek(h->fd, 0, SEEK_CUR));
    h->written = true;
    // In DOS, a write of no bytes sets the file's length to the current position. Cutting a
    // 1000-byte file at 400 gives 600 bytes back, and min keeps the unsigned count from wrapping.
    if (count == 0) {
        if (::ftruncate(h->fd, static_cast<off_t>(pos)) != 0)
            return DosError::AccessDenied;
        if (pos < size)
            dev.used -= std::min(dev.used, size - pos);
        else
            dev.used += pos - size;
        return DosError::None;
    }
    uint64_t n = count;
    if (dev.capacity) {
        // Only growth past the old end needs space; overwriting existing bytes passes even on a
        // full device. A shortage is not an error code: the program learns of it from a written
        // count below the one it asked for.
        const uint64_t freeBytes = *dev.capacity > dev.used ? *dev.capacity - dev.used : 0;
        const uint64_t end = pos + n;
        if (end > size && end - size > freeBytes)
            n = pos + freeBytes > size ? pos + freeBytes - size : (pos >= size ? 0 : size - pos);
    }
    const ssize_t w = n ? ::write(h->fd, buffer, n) : 0;
    if (w < 0)
        return DosError::AccessDenied;
    written = static_cast<uint16_t>(w);
    // Charges only the bytes beyond the old end: 150 bytes written at 900 in a 1000-byte file add
    // 50.
    if (pos + static_cast<uint64_t>(w) > size)
        dev.used += pos + static_cast<uint64_t>(w) - size;
    return DosError::None;
}

DosError DosFiles::seek(uint16_t hnum, int32_t offset, SeekFrom from, uint32_t& position)
{
    Handle* h = handle(hnum);
    if (!h)
        return DosError::InvalidHandle;
    if (h->phantom) {
        position = 0;
        return DosError::None;
    }
    const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    // From the start the offset is unsigned, so 0xFFFFFFFF means 4,294,967,295 and not -1. From
    // the other two origins it is signed and may move backwards; a target before the start is
    // refused by lseek.
    const off_t at = from == SeekFrom::Start ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    const off_t r = ::lseek(h->fd, at, whence);
    if (r < 0)
        return DosError::InvalidFunction;
    position = static_cast<uint32_t>(r);
    return DosError::None;
}

DosError DosFiles::remove(std::string_view path)
{
    Resolved r;
    bool ignored = false;
    if (DosError e = prepare(path, r, false, true, ignored); e != DosError::None || ignored)
        return e;
    if (!r.exists)
        return DosError::FileNotFound;
    if (r.isDir)
        return DosError::AccessDenied;
    std::error_code ec;
    // The size must be taken while the file still exists, as it is needed for the byte count
    // afterwards.
    const uint64_t size = fs::file_size(r.host, ec);
    if (!fs::remove(r.host, ec))
        return DosError::AccessDenied;
    Device& dev = *r.drive->device;
    dev.used -= std::min(dev.used, size);
    return DosError::None;
}

DosError DosFiles::rename(std::string_view from, std::string_view to)
{
    Resolved a;
    Resolved b;
    if (DosError e = resolve(from, a, false); e != DosError::None)
        return e;
    if (DosError e = resolve(to, b, false); e != DosError::None)
        return e;
    // Compares devices and not letters, so a rename between two letters of the same device is
    // allowed.
    if (a.drive->device != b.drive->device)
        return static_cast<DosError>(0x11);  // not the same device
    bool ignored = false;
    if (DosError e = check(*a.drive, true, ignored); e != DosError::None || ignored)
        return e;
    if (!a.exists)
        return DosError::FileNotFound;
    // An existing target is not replaced. Since lookup disregards case, a rename that changes only
    // the case finds the file itself and is refused too.
    if (b.exists)
        return DosError::AccessDenied;
    std::error_code ec;
    fs::rename(a.host, b.host, ec);
    return ec ? DosError::AccessDenied : DosError::None;
}

DosError DosFiles::fileAttributes(std::string_view path, uint8_t& attributes)
{
    Resolved r;
    bool ignored = false;
    if (DosError e = prepare(path, r, false, false, ignored); e != DosError::None)
        return e;
    // The root has no directory entry of its own and so no attributes.
    if (!r.exists || r.comps.empty())
        return DosError::FileNotFound;
    attributes = r.isDir ? attr::Directory : static_cast<uint8_t>(attr::Archive | (::access(r.host.c_str(), W_OK) ? attr::ReadOnly : 0));
    return DosError::None;
}

uint16_t DosFiles::packTime(int64_t seconds, uint16_t& date) const
{
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // DOS dates start in 1980; earlier times become midnight on 1 January 1980.
    if (tm.tm_year < 80) {
        date = (1 << 5) | 1;
        return 0;
    }
    date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are stored in steps of two: 13:45:31 packs to 0x6DAF and reads back as 13:45:30.
    return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

DosError DosFiles::fileTime(uint16_t hnum, uint16_t& time, uint16_t& date)
{
    Handle* h = handle(hnum);
    if (!h)
        return DosError::InvalidHandle;
    // A stamp set on this handle is not on the host file yet, so it must be looked at first. A
    // phantom has no file to ask and reports the present time.
    if (h->stamp) {
        time = h->stamp->first;
        date = h->stamp->second;
        return DosError::None;
    }
    struct stat st {};
    if (h->phantom || ::fstat(h->fd, &st) != 0) {
        time = packTime(clock_.wallSeconds(), date);
        return DosError::None;
    }
    time = packTime(st.st_mtime, date);
    return DosError::None;
}

DosError DosFiles::setFileTime(uint16_t hnum, uint16_t time, uint16_t date)
{
    Handle* h = handle(hnum);
    if (!h)
        return DosError::InvalidHandle;
    // Held until close, because a later write would overwrite a time set on the host file now.
    h->stamp = std::make_pair(time, date);
    return DosError::None;
}

bool DosFiles::validName83(std::string_view name)
{
    if (name == "." || name == "..")
        return false;
    std::string out;
    if (!truncate83(name, out))
        return false;
    // A name is valid if truncation changes nothing but its case: "readme.text" would become
    // README.TEX and is therefore rejected, not shortened.
    return upper(name) == out;
}

std::string DosFiles::fcbPattern(std::string_view pattern)
{
    std::string fcb(11, ' ');
    const size_t dot = pattern.rfind('.');
    const std::string_view name = pattern.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
    auto fill = [&fcb](std::string_view part, size_t at, size_t width) {
        for (size_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (size_t k = i; k < width; ++k)
                    fcb[at + k] = '?';
                return;
            }
            fcb[at + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
        }
    };
    fill(name, 0, 8);
    fill(ext, 8, 3);
    return fcb;
}

bool DosFiles::matches83(std::string_view pattern, std::string_view name)
{
    const std::string p = fcbPattern(pattern);
    const std::string n = fcbPattern(name);
    // A '?' also matches the padding, so "A?.TXT" finds A.TXT.
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i])
            return false;
    return true;
}

DosError DosFiles::findFirst(std::string_view pattern, uint8_t attributes, FindData& dta)
{
    Resolved r;
    // The last component is a pattern: resolve only its folder.
    const size_t cut = pattern.find_last_of("\\/:");
    const std::string_view dirPart = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
    const std::string_view namePart = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    std::string dirPath(dirPart);
    // "C:*.*" leaves "C:", which becomes "C:.", that drive's current folder.
    if (dirPath.empty() || dirPath.back() == ':')
        dirPath += ".";
    if (DosError e = resolve(dirPath, r, false); e != DosError::None)
        return e;
    bool ignored = false;
    if (DosError e = check(*r.drive, false, ignored); e != DosError::None)
        return e;
    if (ignored)
        return DosError::NoMoreFiles;
    if (!r.exists || !r.isDir)
        return DosError::PathNotFound;
    // The whole result is gathered now and shared through the search record, so files created or
    // deleted between calls do not disturb a running search.
    auto list = std::make_shared<std::vector<FindData>>();
    auto add = [&](const std::string& name, uint8_t a, int64_t mtime, uint64_t size) {
        FindData f;
        f.attrib = a;
        f.time = packTime(mtime, f.date);
        f.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFULL));
        std::snprintf(f.name, sizeof f.name, "%s", name.c_str());
        list->push_back(f);
    };
    const bool wantDirs = (attributes & attr::Directory) != 0;
    const std::string fcb = fcbPattern(namePart);
    // The dot entries are made up here because the host listing omits them. They appear only below
    // the root, when folders are wanted and the pattern matches everything.
    if (wantDirs && !r.comps.empty() && fcb == std::string(11, '?')) {
        add(".", attr::Directory, clock_.wallSeconds(), 0);
        add("..", attr::Directory, clock_.wallSeconds(), 0);
    }
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(r.host, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (validName83(n))
            entries.emplace_back(upper(n), *it);
    }
    // Gives an order that does not depend on the host and places names differing only in case side
    // by side, which the duplicate test below needs.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, e] = entries[i];
        // "Save" and "SAVE" on the host are one DOS name, so only the first of them is listed.
        if (i > 0 && entries[i - 1].first == name)
            continue;
        if (!matches83(namePart, name))
            continue;
        struct stat st {};
        // Also skips links that lead nowhere and files gone since the listing.
        if (::stat(e.path().c_str(), &st) != 0)
            continue;
        const bool dir = S_ISDIR(st.st_mode);
        if (dir && !wantDirs)
            continue;
        uint8_t a = dir ? attr::Directory : attr::Archive;
        if (!dir && ::access(e.path().c_str(), W_OK) != 0)
            a |= attr::ReadOnly;
        add(name, a, st.st_mtime, dir ? 0 : static_cast<uint64_t>(st.st_size));
    }
    if (list->empty())
        return DosError::NoMoreFiles;
    // The assignment overwrites the whole record, so the list and the position must be set after
    // it.
    dta = (*list)[0];
    dta.rest = list;
    dta.next = 1;
    return DosError::None;
}

DosError DosFiles::findNext(FindData& dta)
{
    if (!dta.rest || dta.next >= dta.rest->size())
        return DosError::NoMoreFiles;
    // Keeps the list alive and saves the next position before dta is overwritten; dta may hold the
    // last reference to the list being read from.
    const auto list = dta.rest;
    const size_t next = dta.next + 1;
    dta = (*list)[dta.next];
    dta.rest = list;
    dta.next = next;
    return DosError::None;
}

DosFiles::Date DosFiles::date() const
{
    const time_t t = static_cast<time_t>(clock_.wallSeconds());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_mday),
            static_cast<uint8_t>(tm.tm_wday)};
}

DosFiles::Time DosFiles::time() const
{
    const int64_t us = clock_.wallMicros();
    // The second modulo brings times before the epoch into the day: -1 microsecond becomes
    // 23:59:59.99 instead of a negative hour.
    const int64_t inDay = ((us % 86'400'000'000LL) + 86'400'000'000LL) % 86'400'000'000LL;
    const int64_t s = inDay / 1'000'000;
    return {static_cast<uint8_t>(s / 3600), static_cast<uint8_t>(s / 60 % 60), static_cast<uint8_t>(s % 60),
            static_cast<uint8_t>(inDay / 10'000 % 100)};
}

void DosFiles::printString(std::string_view text)
{
    // The '$' ends the text and is not printed; without one the whole text goes out.
    consoleWrite(text.substr(0, text.find('$')));
}

void DosFiles::putChar(char c)
{
    consoleWrite(std::string_view(&c, 1));
}

// Common exit for console text, in a fixed order: the kept copy, then the device one character at
// a time, then the sink with the text in one piece. Device and sink are optional.
void DosFiles::consoleWrite(std::string_view s)
{
    console_ += s;
    if (consoleDevice_)
        for (char c : s)
            consoleDevice_(c);
    if (consoleSink_)
        consoleSink_(s);
}

}  // namespace orv::dos
