/*
 * Validates an ELF image read through an ImageSource and extracts the section named
 * blob::kSectionName. ReadResourceSection reads the file header, checks it with HeaderIsSound and
 * CheckSegments, then loads the whole section header table and the section-name string table and
 * scans for the wanted name. Each offset and size taken from the file goes through InFile before
 * it is read. A Data use accepts any machine and skips the loaded-segment checks.
 */
#include "module/elf_image.h"

#include <cstring>
#include <string_view>

#include <elf.h>

#include "module/resource_blob_format.h"

namespace platform::module {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
#error "the module loader knows no ELF machine for this architecture"
#endif

// Resource blobs hold dialogs, strings and type libraries; anything larger is not one.
constexpr uint64_t kMaxResourceSection = uint64_t {256} << 20;

// Written as size <= Size() - offset so nothing can overflow: offset 10 with size 2^64-1 fails
// here instead of wrapping to 9.
bool InFile(const ImageSource& image, uint64_t offset, uint64_t size)
{
    return offset <= image.Size() && size <= image.Size() - offset;
}

template <class T>
Result<T> ReadStruct(const ImageSource& image, uint64_t offset)
{
    T value;
    if (!InFile(image, offset, sizeof value))
        return Failure {ERROR_BAD_EXE_FORMAT};
    FLX_TRY(image.Read(offset, std::span(reinterpret_cast<uint8_t*>(&value), sizeof value)));
    return value;
}

Result<std::vector<uint8_t>> ReadBytes(const ImageSource& image, uint64_t offset, uint64_t size)
{
    if (!InFile(image, offset, size))
        return Failure {ERROR_BAD_EXE_FORMAT};
    std::vector<uint8_t> bytes(size);
    FLX_TRY(image.Read(offset, bytes));
    return bytes;
}

bool HeaderIsSound(const Elf64_Ehdr& header, ImageUse use)
{
    const unsigned char* ident = header.e_ident;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB ||
        ident[EI_VERSION] != EV_CURRENT)
        return false;
    if (header.e_type != ET_DYN && header.e_type != ET_EXEC)
        return false;
    if (header.e_ehsize < sizeof(Elf64_Ehdr))
        return false;
    if (use == ImageUse::Execution && (header.e_machine != kHostMachine || header.e_phnum == 0))
        return false;
    return true;
}

// The program headers lie in the file and, for a real load, so do the loaded segments' bytes.
Result<void> CheckSegments(const ImageSource& image, const Elf64_Ehdr& header, ImageUse use)
{
    if (header.e_phnum == 0)
        return {};
    // The product is taken in 64 bits: e_phnum is at most 65535 and each entry is 56 bytes, so it
    // cannot overflow.
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        !InFile(image, header.e_phoff, uint64_t {header.e_phnum} * sizeof(Elf64_Phdr)))
        return Failure {ERROR_BAD_EXE_FORMAT};
    if (use == ImageUse::Data)
        return {};
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        auto segment = FLX_TRY(ReadStruct<Elf64_Phdr>(image, header.e_phoff + i * sizeof(Elf64_Phdr)));
        const Elf64_Phdr& program = segment;
        // Only PT_LOAD segments are mapped from the file, so only their file bytes must lie inside
        // it.
        if (program.p_type == PT_LOAD && !InFile(image, program.p_offset, program.p_filesz))
            return Failure {ERROR_BAD_EXE_FORMAT};
    }
    return {};
}

}  // namespace

Result<std::optional<std::vector<uint8_t>>> ReadResourceSection(const ImageSource& image, ImageUse use)
{
    auto headerRead = ReadStruct<Elf64_Ehdr>(image, 0);
    if (!headerRead.Ok())
        return Failure {ERROR_BAD_EXE_FORMAT};
    const Elf64_Ehdr header = headerRead.Value();
    if (!HeaderIsSound(header, use))
        return Failure {ERROR_BAD_EXE_FORMAT};
    FLX_TRY(CheckSegments(image, header, use));
    if (header.e_shoff == 0)
        return std::optional<std::vector<uint8_t>>();  // no section table: no resources
    if (header.e_shentsize != sizeof(Elf64_Shdr))
        return Failure {ERROR_BAD_EXE_FORMAT};

    // Section 0 carries the real count and string-table index when they do not fit the header.
    auto first = FLX_TRY(ReadStruct<Elf64_Shdr>(image, header.e_shoff));
    uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // The division test comes first so that count * sizeof(Elf64_Shdr) cannot overflow; a count
    // above Size() / 64 could not fit in the file anyway.
    if (count > image.Size() / sizeof(Elf64_Shdr) || !InFile(image, header.e_shoff, count * sizeof(Elf64_Shdr)) ||
        namesIndex >= count)
        return Failure {ERROR_BAD_EXE_FORMAT};
    auto sectionTable = FLX_TRY(ReadBytes(image, header.e_shoff, count * sizeof(Elf64_Shdr)));
    // Each entry is copied out with memcpy rather than read through a cast pointer; every caller
    // passes an index below count, so the copy stays inside the table.
    auto section = [&](uint64_t index) {
        Elf64_Shdr entry;
        std::memcpy(&entry, sectionTable.data() + index * sizeof(Elf64_Shdr), sizeof entry);
        return entry;
    };

    const Elf64_Shdr namesSection = section(namesIndex);
    if (namesSection.sh_type != SHT_STRTAB)
        return Failure {ERROR_BAD_EXE_FORMAT};
    auto names = FLX_TRY(ReadBytes(image, namesSection.sh_offset, namesSection.sh_size));
    const std::string_view wanted(blob::kSectionName);
    const std::string_view nameTable(reinterpret_cast<const char*>(names.data()), names.size());

    // Index 0 is the reserved null section, so the scan starts at 1; the first section with the
    // wanted name is returned.
    for (uint64_t i = 1; i < count; ++i) {
        const Elf64_Shdr candidate = section(i);
        if (candidate.sh_name >= nameTable.size())
            return Failure {ERROR_BAD_EXE_FORMAT};
        std::string_view name = nameTable.substr(candidate.sh_name);
        // A match needs the exact name followed by its NUL: for a wanted "rs", the entry "rs\0"
        // matches but "rsx\0" does not, and a name cut off by the end of the table is skipped.
        if (name.size() <= wanted.size() || name.substr(0, wanted.size()) != wanted || name[wanted.size()] != '\0')
            continue;
        // SHT_NOBITS has no bytes in the file, and the size cap bounds the buffer that ReadBytes
        // allocates from a header value.
        if (candidate.sh_type == SHT_NOBITS || candidate.sh_size > kMaxResourceSection)
            return Failure {ERROR_BAD_EXE_FORMAT};
        auto bytes = FLX_TRY(ReadBytes(image, candidate.sh_offset, candidate.sh_size));
        return std::optional<std::vector<uint8_t>>(std::move(bytes));
    }
    return std::optional<std::vector<uint8_t>>();
}

}  // namespace platform::module
