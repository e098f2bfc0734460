#include "kernel/object_namespace.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/settings.h"

namespace platform::kernel {

namespace {

// Positions tried for one name; more than one only matters after a 64-bit hash collision.
constexpr unsigned kNameProbes = 4;
constexpr const char* kLockFileName = "/kernel-objects.lock";

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

std::atomic<ObjectNamespace*> g_namespace {nullptr};

// Withdraws from the segments still mapped when the process exits normally (the namespace
// itself is never destroyed, so threads that outlive main() can still close handles).
struct WithdrawAtExitHook {
    ~WithdrawAtExitHook() { ObjectNamespace::WithdrawAtExit(); }
} g_withdrawAtExit;

// Unmaps a segment when it goes out of scope, unless released.
class Mapping {
public:
    explicit Mapping(void* address) : address_(address) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (address_)
            sys::Unmap(address_, kSegmentSize);
    }
    SegmentHeader* Header() const { return static_cast<SegmentHeader*>(address_); }
    SegmentHeader* Release() { return static_cast<SegmentHeader*>(std::exchange(address_, nullptr)); }

private:
    void* address_;
};

// Removes the segment called `segmentName` if it is still the file `id`.
void UnlinkIfSame(const std::string& segmentName, const FileId& id)
{
    auto fd = sys::ShmOpen(segmentName, O_RDONLY);
    if (!fd.Ok())
        return;
    auto info = sys::Fstat(fd.Value().Get());
    if (info.Ok() && FileId {info.Value().st_dev, info.Value().st_ino} == id)
        (void)sys::ShmUnlink(segmentName);
}

}  // namespace

// Holds the namespace lock: the in-process mutex (reentrant for the holding thread) and, from
// the outermost level, flock on the prefix's lock file. The state is reachable only through it.
class ObjectNamespace::Locked {
public:
    enum class Mode {
        Wait,
        AtExit,  // only if free at once, and only once the namespace has been used
    };

    explicit Locked(ObjectNamespace& space, Mode mode = Mode::Wait) : space_(space)
    {
        if (mode == Mode::AtExit) {
            if (!space.mutex_.try_lock())
                return;
        } else {
            space.mutex_.lock();
        }
        held_ = true;
        State& state = space.state_;
        if (state.lockDepth++ > 0)
            return;
        // At exit the settings may already be gone: a namespace never used stays unprepared.
        Result<void> prepared = mode == Mode::AtExit && !state.ready ? Result<void>(Failure {ERROR_INVALID_FUNCTION})
                                                                     : space.Prepare(state);
        if (prepared.Ok())
            prepared = sys::Flock(state.lockFile.Get(), LOCK_EX);
        state.crossProcessError = prepared.Ok() ? ERROR_SUCCESS : prepared.Error();
    }

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    ~Locked()
    {
        if (!held_)
            return;
        State& state = space_.state_;
        if (--state.lockDepth == 0 && state.crossProcessError == ERROR_SUCCESS)
            (void)sys::Flock(state.lockFile.Get(), LOCK_UN);
        space_.mutex_.unlock();
    }

    // The in-process part is held (always, unless AtExit found it taken).
    bool Held() const { return held_; }
    // ERROR_SUCCESS when the other processes are locked out too.
    DWORD CrossProcessError() const { return space_.state_.crossProcessError; }
    State& Get() { return space_.state_; }

private:
    ObjectNamespace& space_;
    bool held_ = false;
};

ObjectNamespace& ObjectNamespace::The()
{
    static ObjectNamespace* space = [] {
        auto* created = new ObjectNamespace();
        g_namespace.store(created, std::memory_order_release);
        return created;
    }();
    return *space;
}

Result<void> ObjectNamespace::Prepare(State& state)
{
    if (state.ready)
        return {};
    const std::string& prefix = platform::PrefixDirectory();
    auto prefixInfo = sys::Stat(prefix);
    if (!prefixInfo.Ok())
        return Failure {prefixInfo.Error() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : prefixInfo.Error()};
    auto lockFile = FLX_TRY(sys::Open(prefix + kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));

    uid_t user = ::geteuid();
    state.prefixHash = Fnv1a(Fnv1a(kFnvOffset, &user, sizeof user), prefix.data(), prefix.size());
    state.prefixId = FileId {prefixInfo.Value().st_dev, prefixInfo.Value().st_ino};
    state.lockFile = std::move(lockFile);
    state.ready = true;
    return {};
}

std::string ObjectNamespace::SegmentName(const State& state, std::string_view name, unsigned probe) const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "/flx-%016" PRIx64 "-%016" PRIx64 "-%u", state.prefixHash,
                  Fnv1a(kFnvOffset, name.data(), name.size()), probe);
    return buffer;
}

Result<ObjectNamespace::Found> ObjectNamespace::Acquire(ObjectKind kind, std::string_view name, Disposition disposition,
                                                        const Construct& construct)
{
    Locked locked(*this);
    if (locked.CrossProcessError() != ERROR_SUCCESS)
        return Failure {locked.CrossProcessError()};
    State& state = locked.Get();

    // Every position is looked at before creating, since the name may live behind a free one.
    std::string freePosition;
    for (unsigned probe = 0; probe < kNameProbes; ++probe) {
        std::string segmentName = SegmentName(state, name, probe);
        auto inspected = FLX_TRY(Inspect(state, segmentName, name));
        switch (inspected.verdict) {
        case Verdict::Stale:
            (void)sys::ShmUnlink(segmentName);
            [[fallthrough]];
        case Verdict::Absent:
            if (freePosition.empty())
                freePosition = segmentName;
            break;
        case Verdict::Foreign:
            break;
        case Verdict::Match:
            return Attach(state, kind, segmentName, inspected, construct);
        }
    }
    if (disposition == Disposition::OpenExisting)
        return Failure {ERROR_FILE_NOT_FOUND};
    if (freePosition.empty())
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    return CreateFresh(state, kind, name, freePosition, construct);
}

ObjectNamespace::Inspection ObjectNamespace::Only(Verdict verdict)
{
    Inspection inspection;
    inspection.verdict = verdict;
    return inspection;
}

Result<ObjectNamespace::Inspection> ObjectNamespace::Inspect(const State& state, const std::string& segmentName,
                                                             std::string_view name) const
{
    auto fd = sys::ShmOpen(segmentName, O_RDWR);
    if (!fd.Ok()) {
        if (fd.Error() == ERROR_FILE_NOT_FOUND)
            return Only(Verdict::Absent);
        if (fd.Error() == ERROR_ACCESS_DENIED)
            return Only(Verdict::Foreign);  // another user's
        return Failure {fd.Error()};
    }
    auto info = FLX_TRY(sys::Fstat(fd.Value().Get()));
    if (info.st_uid != ::geteuid())
        return Only(Verdict::Foreign);
    // Nobody is creating under our lock, so an empty segment was left by a creator that died.
    if (info.st_size == 0)
        return Only(Verdict::Stale);
    if (info.st_size != static_cast<off_t>(kSegmentSize))
        return Only(Verdict::Foreign);

    auto address = FLX_TRY(sys::MapShared(fd.Value().Get(), kSegmentSize));
    Mapping mapping(address);
    SegmentHeader& header = *mapping.Header();
    if (header.magic == 0)
        return Only(Verdict::Stale);
    if (header.magic != kSegmentMagic)
        return Only(Verdict::Foreign);
    // Another name, or a prefix directory that was removed and made again at the same path: the
    // segment is someone else's while a holder lives, and left behind by killed processes when
    // none does (which would otherwise fill the name's positions for good).
    if (header.prefixDevice != static_cast<uint64_t>(state.prefixId.device) ||
        header.prefixInode != static_cast<uint64_t>(state.prefixId.inode) || !HoldsName(header, name))
        return Only(HasLiveHolders(header) ? Verdict::Foreign : Verdict::Stale);
    PruneDeadHolders(header, CurrentProcess());
    if (!HasHolders(header))
        return Only(Verdict::Stale);
    return Inspection {Verdict::Match, mapping.Release(), FileId {info.st_dev, info.st_ino}};
}

Result<ObjectNamespace::Found> ObjectNamespace::Attach(State& state, ObjectKind kind, const std::string& segmentName,
                                                       const Inspection& inspection, const Construct& construct)
{
    Mapping mapping(inspection.header);
    SegmentHeader& header = *mapping.Header();
    SegmentKind wanted = kind == ObjectKind::Mutex ? SegmentKind::Mutex : SegmentKind::Event;
    if (header.kind != wanted)
        return Failure {ERROR_INVALID_HANDLE};

    // One mapping per segment in this process: a second handle shares the first one's object.
    if (auto known = state.objects.find(inspection.id); known != state.objects.end()) {
        if (auto object = known->second.lock())
            return Found {std::move(object), true};
    }

    if (!AddHolder(header, CurrentProcess()))
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    std::unique_ptr<NamedSegment> segment(new NamedSegment(mapping.Release(), segmentName, inspection.id));
    state.segments.insert(segment.get());
    auto object = FLX_TRY(construct(std::move(segment), false));
    state.objects[inspection.id] = object;
    return Found {std::move(object), true};
}

Result<ObjectNamespace::Found> ObjectNamespace::CreateFresh(State& state, ObjectKind kind, std::string_view name,
                                                            const std::string& segmentName, const Construct& construct)
{
    auto fd = FLX_TRY(sys::ShmOpen(segmentName, O_RDWR | O_CREAT | O_EXCL));
    auto info = sys::Fstat(fd.Get());
    Result<void> sized = info.Ok() ? sys::Ftruncate(fd.Get(), kSegmentSize) : Result<void>(Failure {info.Error()});
    Result<void*> address =
        sized.Ok() ? sys::MapShared(fd.Get(), kSegmentSize) : Result<void*>(Failure {sized.Error()});
    if (!address.Ok()) {
        (void)sys::ShmUnlink(segmentName);
        return Failure {address.Error()};
    }

    // ftruncate zero-filled the segment.
    auto* header = static_cast<SegmentHeader*>(address.Value());
    header->kind = kind == ObjectKind::Mutex ? SegmentKind::Mutex : SegmentKind::Event;
    header->prefixDevice = static_cast<uint64_t>(state.prefixId.device);
    header->prefixInode = static_cast<uint64_t>(state.prefixId.inode);
    StoreName(*header, name);
    (void)AddHolder(*header, CurrentProcess());  // the first record is free

    FileId id {info.Value().st_dev, info.Value().st_ino};
    std::unique_ptr<NamedSegment> segment(new NamedSegment(header, segmentName, id));
    state.segments.insert(segment.get());
    // On failure, leaving the segment removed it again.
    auto object = FLX_TRY(construct(std::move(segment), true));
    header->magic = kSegmentMagic;
    state.objects[id] = object;
    return Found {std::move(object), false};
}

void ObjectNamespace::Leave(NamedSegment& segment)
{
    Locked locked(*this);
    State& state = locked.Get();
    if (locked.CrossProcessError() == ERROR_SUCCESS && !segment.withdrawn_) {
        ProcessIdentity self = CurrentProcess();
        RemoveHolder(*segment.header_, self, Drop::One);
        PruneDeadHolders(*segment.header_, self);
        if (!HasHolders(*segment.header_))
            UnlinkIfSame(segment.segmentName_, segment.id_);
    }
    state.segments.erase(&segment);
    if (auto known = state.objects.find(segment.id_); known != state.objects.end() && known->second.expired())
        state.objects.erase(known);
    sys::Unmap(segment.header_, kSegmentSize);
}

void ObjectNamespace::WithdrawAtExit()
{
    ObjectNamespace* space = g_namespace.load(std::memory_order_acquire);
    if (!space)
        return;
    // A thread still inside the namespace keeps it; pruning cleans up after this process then.
    Locked locked(*space, Locked::Mode::AtExit);
    if (!locked.Held() || locked.CrossProcessError() != ERROR_SUCCESS)
        return;
    ProcessIdentity self = CurrentProcess();
    for (NamedSegment* segment : locked.Get().segments) {
        if (segment->withdrawn_)
            continue;
        RemoveHolder(*segment->header_, self, Drop::All);
        PruneDeadHolders(*segment->header_, self);
        if (!HasHolders(*segment->header_))
            UnlinkIfSame(segment->segmentName_, segment->id_);
        segment->withdrawn_ = true;
    }
}

std::string SegmentNameForTesting(std::string_view name, unsigned probe)
{
    ObjectNamespace& space = ObjectNamespace::The();
    ObjectNamespace::Locked locked(space);
    return space.SegmentName(locked.Get(), name, probe);
}

NamedSegment::~NamedSegment()
{
    ObjectNamespace::The().Leave(*this);
}

}  // namespace platform::kernel
