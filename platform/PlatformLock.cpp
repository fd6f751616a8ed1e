#include "platform/PlatformLock.h"

#include "platform/PlatformSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

// The system merges and splits the ranges of one open file, so releasing one range would also
// release the part of another that overlaps it. Each open file's ranges are therefore kept here,
// and every change asks the system only for the bytes whose strongest lock actually changes.

namespace {

const std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();
const std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

enum Strength {
    NONE = 0,
    SHARED = 1,
    EXCLUSIVE = 2
};

struct Held {
    std::uint64_t offset;
    std::uint64_t length;  // as asked; 0 is endless
    std::uint64_t end;     // one past the last byte, or kEndless
    Strength strength;
};

struct Step {
    std::uint64_t from, to;
    Strength before, after;
};

std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

// The ranges one descriptor holds, and its access mode, learned when it took its first range.
// The entry lives only while ranges are held, so a descriptor number handed out again never
// finds the mode of the file that had it before.
struct Entry {
    int access = 0;
    std::vector<Held> held;
};

std::map<int, Entry>& Registry()
{
    static std::map<int, Entry> entries;
    return entries;
}

std::uint64_t EndOf(std::uint64_t offset, std::uint64_t length)
{
    if (length == 0 || length > kLargestOffset - offset)
        return kEndless;
    return offset + length;
}

// The strongest lock that the ranges give every piece of [from, to), and the change that adding
// (or removing) a range of the given strength over it makes.
std::vector<Step> Plan(const std::vector<Held>& others, std::uint64_t from, std::uint64_t to,
                       Strength strength, bool adding)
{
    // With no other range held, the range itself is the one change.
    if (others.empty())
        return {adding ? Step{from, to, NONE, strength} : Step{from, to, strength, NONE}};
    std::vector<std::uint64_t> cuts{from, to};
    for (const Held& h : others) {
        if (h.offset > from && h.offset < to)
            cuts.push_back(h.offset);
        if (h.end > from && h.end < to)
            cuts.push_back(h.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Step> steps;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        Strength rest = NONE;
        for (const Held& h : others)
            if (h.offset <= cuts[i] && h.end >= cuts[i + 1])
                rest = std::max(rest, h.strength);
        Strength with = std::max(rest, strength);
        Strength before = adding ? rest : with;
        Strength after = adding ? with : rest;
        if (before != after)
            steps.push_back({cuts[i], cuts[i + 1], before, after});
    }
    return steps;
}

int Apply(int fd, const Step& step, Strength strength, bool wait)
{
    struct flock fl = {};
    fl.l_type = strength == EXCLUSIVE ? F_WRLCK : strength == SHARED ? F_RDLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(step.from);
    fl.l_len = step.to == kEndless ? 0 : static_cast<off_t>(step.to - step.from);
    fl.l_pid = 0;
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// The ranges fd holds; access gets its mode when it holds any (else it is left alone).
std::vector<Held> Snapshot(int fd, int* access = nullptr)
{
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto it = Registry().find(fd);
    if (it == Registry().end())
        return std::vector<Held>();
    if (access)
        *access = it->second.access;
    return it->second.held;
}

// Whether one of the ranges, other than skip, holds all of [from, to) at least as strongly.
bool Covers(const std::vector<Held>& held, std::uint64_t from, std::uint64_t to, Strength strength,
            const Held* skip)
{
    for (const Held& h : held)
        if (&h != skip && h.offset <= from && h.end >= to && h.strength >= strength)
            return true;
    return false;
}

// A range inside one that fd already holds at least as strongly changes no byte's lock: it is
// only noted, without asking the system. False when it is not covered so.
bool AddIfCovered(int fd, bool exclusive, std::uint64_t offset, std::uint64_t length,
                  std::uint64_t end)
{
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto it = Registry().find(fd);
    if (it == Registry().end())
        return false;
    Entry& entry = it->second;
    if ((entry.access & O_ACCMODE) == O_RDONLY)
        exclusive = false;
    const Strength strength = exclusive ? EXCLUSIVE : SHARED;
    if (!Covers(entry.held, offset, end, strength, nullptr))
        return false;
    entry.held.push_back({offset, length, end, strength});
    return true;
}

// Drops a range that another held range covers at least as strongly, without asking the
// system. False when there is no such range or it is not covered so.
bool RemoveIfCovered(int fd, std::uint64_t offset, std::uint64_t length)
{
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto it = Registry().find(fd);
    if (it == Registry().end())
        return false;
    std::vector<Held>& held = it->second.held;
    auto found = std::find_if(held.begin(), held.end(), [&](const Held& h) {
        return h.offset == offset && h.length == length;
    });
    if (found == held.end() || !Covers(held, found->offset, found->end, found->strength, &*found))
        return false;
    held.erase(found);
    return true;
}

}  // namespace

PlatformLockResult PlatformLockRange(int fd, bool exclusive, std::uint64_t offset,
                                     std::uint64_t length, bool wait, PlatformLockAccess known)
{
    if (fd < 0 || offset > kLargestOffset) {
        PlatformSetLastError(fd < 0 ? EBADF : EINVAL);
        return PLATFORM_LOCK_FAILED;
    }
    const std::uint64_t end = EndOf(offset, length);
    if (AddIfCovered(fd, exclusive, offset, length, end))
        return PLATFORM_LOCK_GRANTED;
    // One open file is used by one thread at a time for its locks (the file object's critical
    // section), so the ranges cannot change while this call waits for the system.
    int access = -1;
    std::vector<Held> others = Snapshot(fd, &access);
    if (others.empty() && known != PLATFORM_ACCESS_UNKNOWN) {
        access = known == PLATFORM_ACCESS_READ_ONLY ? O_RDONLY : O_RDWR;
    } else if (others.empty()) {
        access = ::fcntl(fd, F_GETFL);
        if (access < 0) {
            PlatformCaptureErrno();
            return PLATFORM_LOCK_FAILED;
        }
    }
    if ((access & O_ACCMODE) == O_RDONLY)
        exclusive = false;
    Held range{offset, length, end, exclusive ? EXCLUSIVE : SHARED};
    std::vector<Step> steps = Plan(others, range.offset, range.end, range.strength, true);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        int err = Apply(fd, steps[i], steps[i].after, wait);
        if (err != 0) {
            // Give back what this call took, so a failed lock holds nothing.
            for (std::size_t j = 0; j < i; ++j)
                Apply(fd, steps[j], steps[j].before, false);
            PlatformSetLastError(err);
            return (!wait && PlatformErrorIs(err, PLATFORM_ERR_LOCKED)) ? PLATFORM_LOCK_BUSY
                                                                        : PLATFORM_LOCK_FAILED;
        }
    }
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Entry& entry = Registry()[fd];
    entry.access = access;
    entry.held.push_back(range);
    return PLATFORM_LOCK_GRANTED;
}

bool PlatformUnlockRange(int fd, std::uint64_t offset, std::uint64_t length)
{
    if (RemoveIfCovered(fd, offset, length))
        return true;
    std::vector<Held> others = Snapshot(fd);
    auto it = std::find_if(others.begin(), others.end(),
                           [&](const Held& h) { return h.offset == offset && h.length == length; });
    if (it == others.end()) {
        PlatformSetLastError(fd < 0 ? EBADF : EINVAL);
        return false;
    }
    Held range = *it;
    others.erase(it);
    for (const Step& step : Plan(others, range.offset, range.end, range.strength, false)) {
        int err = Apply(fd, step, step.after, false);
        if (err != 0) {
            PlatformSetLastError(err);
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto& mine = Registry()[fd].held;
    auto found = std::find_if(mine.begin(), mine.end(), [&](const Held& h) {
        return h.offset == offset && h.length == length;
    });
    if (found != mine.end())
        mine.erase(found);
    if (mine.empty())
        Registry().erase(fd);
    return true;
}

void PlatformForgetLocks(int fd)
{
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry().erase(fd);
}
