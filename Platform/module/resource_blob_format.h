// The resource blob: what the resource compiler writes and the module loader reads.
//
// The build attaches the blob to a module file as the ELF section ".flxrsrc" (not loaded, so the
// module stays an ordinary library). All numbers are little-endian; the reader never trusts one:
// every offset and size is checked against the blob's length before use.
//
//   header    kHeaderSize bytes: magic "FLXR", version, header size, entry count, entry size
//   directory entryCount entries of kEntrySize bytes, sorted by type, name, language
//   names     for each named type or name: a 16-bit length (UTF-16 code units, 1..kMaxNameLength)
//             followed by the UTF-16 text without a NUL; 2-byte aligned
//   data      each resource's bytes, starting on a kDataAlignment boundary
//
// An entry's type and name are each a 32-bit key: below 0x10000 an integer id; with bit 31 set,
// the blob offset of a name record (bits 0-30); anything else is malformed.
#pragma once

#include <bit>
#include <cstdint>

namespace platform::module::blob {

static_assert(std::endian::native == std::endian::little, "the blob is read and written in host order");

inline constexpr uint8_t kMagic[4] = {'F', 'L', 'X', 'R'};
inline constexpr uint16_t kVersion = 1;
inline constexpr char kSectionName[] = ".flxrsrc";

// Header fields (offsets into the header).
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kHeaderMagic = 0;       // 4 bytes
inline constexpr uint32_t kHeaderVersion = 4;     // uint16
inline constexpr uint32_t kHeaderHeaderSize = 6;  // uint16: kHeaderSize, or more in a later version
inline constexpr uint32_t kHeaderEntryCount = 8;  // uint32
inline constexpr uint32_t kHeaderEntrySize = 12;  // uint32: kEntrySize, or more in a later version

// Entry fields (offsets into an entry).
inline constexpr uint32_t kEntrySize = 24;
inline constexpr uint32_t kEntryType = 0;         // uint32 key
inline constexpr uint32_t kEntryName = 4;         // uint32 key
inline constexpr uint32_t kEntryLanguage = 8;     // uint16 LANGID
inline constexpr uint32_t kEntryReserved = 10;    // uint16, zero
inline constexpr uint32_t kEntryDataOffset = 12;  // uint32
inline constexpr uint32_t kEntryDataSize = 16;    // uint32
inline constexpr uint32_t kEntryReserved2 = 20;   // uint32, zero

inline constexpr uint32_t kNameKeyFlag = 0x80000000u;
inline constexpr uint32_t kMaxIntegerId = 0xFFFF;
// Resource names are short identifiers; the limit keeps a malformed record from claiming the blob.
inline constexpr uint32_t kMaxNameLength = 256;
// Dialog templates want DWORD alignment; 8 suits any structure a resource may hold.
inline constexpr uint32_t kDataAlignment = 8;

}  // namespace platform::module::blob
