// A gate that readers on other threads pass through before they touch what its owner may release.
//
// A reader calls Enter and, when it succeeds, Leave once done; the owner calls Shut before it
// releases anything and waits there until every reader inside has left, then Open once the
// resources exist again. Readers never wait on the owner, so Shut waits at most as long as one
// read lasts. Enter and Shut use sequentially consistent operations on both words: either the
// reader sees the gate shut, or Shut sees the reader and waits for it.
#pragma once

#include <atomic>
#include <cstdint>

namespace framelynx {

class ReadGate {
public:
    [[nodiscard]] bool Enter();
    void Leave();
    void Open();
    void Shut();

private:
    std::atomic<bool> open_ {false};
    std::atomic<int32_t> readers_ {0};
};

}  // namespace framelynx
