// Test buffers that end exactly where readable memory ends: the page after the buffer is mapped
// without access, so a kernel that reads or writes one byte too far crashes instead of passing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace framelynx::testing {

class PageEndBuffer {
public:
    // `size` bytes followed by an inaccessible page, filled from `random`.
    PageEndBuffer(size_t size, std::mt19937& random) : PageEndBuffer(size)
    {
        std::uniform_int_distribution<int> byte(0, 255);
        for (size_t i = 0; i < size_; ++i)
            data_[i] = static_cast<uint8_t>(byte(random));
    }
    explicit PageEndBuffer(size_t size) : size_(size)
    {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        mappedBytes_ = (size + page - 1) / page * page + page;
        void* mapping = ::mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            ADD_FAILURE() << "mmap of " << mappedBytes_ << " bytes failed";
            mapping_ = nullptr;
            return;
        }
        mapping_ = static_cast<uint8_t*>(mapping);
        uint8_t* guard = mapping_ + mappedBytes_ - page;
        EXPECT_EQ(::mprotect(guard, page, PROT_NONE), 0);
        data_ = guard - size;
    }
    ~PageEndBuffer()
    {
        if (mapping_)
            ::munmap(mapping_, mappedBytes_);
    }
    PageEndBuffer(const PageEndBuffer&) = delete;
    PageEndBuffer& operator=(const PageEndBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t mappedBytes_ = 0;
    uint8_t* mapping_ = nullptr;
    uint8_t* data_ = nullptr;
};

}  // namespace framelynx::testing
