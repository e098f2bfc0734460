// The namespace of named kernel objects: one per user and platform prefix.
//
// A named object is a POSIX shared memory segment (mode 0600, so other users cannot open it)
// called "/flx-<prefix hash>-<name hash>-<probe>". The prefix hash covers the user id and the
// prefix path; the name hash covers the object name, which may hold any character but the
// backslash (including "/", which a segment name cannot). Hashes can collide, so the segment
// header keeps the full name and the prefix directory's identity, and a segment holding another
// name is skipped for the next of kNameProbes probe positions. Two names therefore never merge.
//
// Each process maps a given segment once (NamedSegment) and shares that mapping among all its
// handles to the object, so every thread of the process sees the same addresses; the segment
// header counts the references per holding process. Whoever touches a name prunes the records of
// processes that have died; a segment left with no holder is removed, so a name disappears with
// the last handle to it in any process, or with the last holder's death. At normal process exit
// the process withdraws from every segment it still holds.
//
// All namespace work (open, create, close, removal) happens under the namespace lock: an
// in-process mutex plus flock on a lock file in the prefix, so that it never races between
// threads or processes. The lock is reentrant for its holder, because destroying an object while
// the lock is held (a reference dropped inside Acquire) leaves the namespace again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "kernel/object.h"
#include "base/result.h"
#include "kernel/segment_layout.h"
#include "kernel/system.h"

namespace platform::kernel {

// A file's identity (device and inode): two segments with one name at different times differ.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;

    auto operator<=>(const FileId&) const = default;
};

// This process's mapping of one named object's segment. The object built on it owns it; its
// destruction withdraws the process's reference and removes the segment when nobody holds it.
class NamedSegment {
public:
    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;
    ~NamedSegment();

    void* Body() const { return SegmentBody(header_); }

private:
    friend class ObjectNamespace;
    NamedSegment(SegmentHeader* header, std::string segmentName, FileId id)
        : header_(header), segmentName_(std::move(segmentName)), id_(id)
    {
    }

    SegmentHeader* const header_;
    const std::string segmentName_;
    const FileId id_;
    bool withdrawn_ = false;  // the process's reference was already dropped at exit
};

class ObjectNamespace {
public:
    enum class Disposition { OpenExisting, CreateOrOpen };

    // Builds the object on a segment. `fresh`: the segment was just created and its body is to
    // be initialised. Called under the namespace lock; on failure the segment is simply dropped.
    using Construct = std::function<Result<std::shared_ptr<Object>>(std::unique_ptr<NamedSegment>, bool fresh)>;

    struct Found {
        std::shared_ptr<Object> object;
        bool existed = false;
    };

    static ObjectNamespace& The();

    // Opens the object called `name`, or with CreateOrOpen creates it when it does not exist.
    // Errors: ERROR_FILE_NOT_FOUND (OpenExisting, no such object), ERROR_INVALID_HANDLE (the name
    // belongs to an object of another kind), and failures of the system.
    [[nodiscard]] Result<Found> Acquire(ObjectKind kind, std::string_view name, Disposition disposition,
                                        const Construct& construct);

    // At process exit: drops the process's references from every segment it still maps.
    static void WithdrawAtExit();

private:
    friend class NamedSegment;
    class Locked;

    enum class Verdict {
        Absent,   // no segment at this position
        Stale,    // a segment nobody holds any more, or one its creator never completed
        Foreign,  // another name, prefix, user or layout
        Match,
    };
    struct Inspection {
        Verdict verdict = Verdict::Absent;
        SegmentHeader* header = nullptr;  // mapped for Match only
        FileId id;
    };

    // Reachable only through Locked.
    struct State {
        int lockDepth = 0;                        // nesting of Locked in the holding thread
        DWORD crossProcessError = ERROR_SUCCESS;  // of the outermost Locked
        bool ready = false;
        sys::FileDescriptor lockFile;
        uint64_t prefixHash = 0;
        FileId prefixId;
        std::map<FileId, std::weak_ptr<Object>> objects;  // this process's named objects
        std::set<NamedSegment*> segments;                 // this process's mappings
    };

    ObjectNamespace() = default;

    static Inspection Only(Verdict verdict);
    [[nodiscard]] Result<void> Prepare(State& state);
    std::string SegmentName(const State& state, std::string_view name, unsigned probe) const;
    [[nodiscard]] Result<Inspection> Inspect(const State& state, const std::string& segmentName,
                                             std::string_view name) const;
    [[nodiscard]] Result<Found> Attach(State& state, ObjectKind kind, const std::string& segmentName,
                                       const Inspection& inspection, const Construct& construct);
    [[nodiscard]] Result<Found> CreateFresh(State& state, ObjectKind kind, std::string_view name,
                                            const std::string& segmentName, const Construct& construct);
    void Leave(NamedSegment& segment);
    friend std::string SegmentNameForTesting(std::string_view name, unsigned probe);

    std::recursive_mutex mutex_;
    State state_;
};

// The shared memory name of probe position `probe` for object `name` in this process's
// namespace, so that tests can plant colliding or half-made segments there.
PLATFORM_EXPORT std::string SegmentNameForTesting(std::string_view name, unsigned probe);

}  // namespace platform::kernel
