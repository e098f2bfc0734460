// Fuzz target for the module reader: the input is a whole module file image. It goes through the
// ELF and blob checks directly (every entry, every data byte, every string) and through the
// public data-file path (LoadDataFileFromMemory, FindResourceExA, LoadStringW, FreeLibrary).
#include <cstdint>
#include <cstdlib>

#include "module/elf_image.h"
#include "module/loader.h"
#include "module/resource_table.h"

using namespace platform::module;

namespace {

// Bytes read go here, so that the reads are not optimised away.
volatile uint8_t g_sink = 0;

void WalkTable(const ResourceTable& table)
{
    volatile uint8_t& sink = g_sink;
    for (const ResourceTable::Entry& entry : table.Entries()) {
        for (uint8_t byte : table.Data(entry))
            sink = sink + byte;
        // Every entry is found by its own keys, in some language.
        if (!table.Find(entry.type, entry.name, entry.language).Ok())
            std::abort();
        if (!entry.type.isName && entry.type.id == 6)
            for (unsigned index = 0; index < 16; ++index)
                if (auto text = StringInBlock(table.Data(entry), index); text.Ok())
                    for (char16_t unit : text.Value())
                        sink = sink + static_cast<uint8_t>(unit);
    }
}

void ThroughPublicFunctions(const uint8_t* data, size_t size)
{
    HMODULE module = LoadDataFileFromMemory(data, size);
    if (!module)
        return;
    for (WORD type : {WORD {5}, WORD {6}, WORD {10}, WORD {24}})
        for (WORD name = 0; name < 4; ++name)
            if (HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(name), 0x409)) {
                auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
                DWORD length = SizeofResource(module, found);
                if (!bytes)
                    std::abort();
                if (length != 0)
                    g_sink = g_sink + bytes[0] + bytes[length - 1];
            }
    WCHAR text[8];
    for (UINT id = 0; id < 40; ++id)
        (void)LoadStringW(module, id, text, 8);
    if (!FreeLibrary(module))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryImage image(std::span<const uint8_t>(data, size));
    auto section = ReadResourceSection(image, ImageUse::Data);
    if (section.Ok() && section.Value()) {
        auto table = ResourceTable::Parse(std::move(*section.Value()));
        if (table.Ok())
            WalkTable(table.Value());
    }
    ThroughPublicFunctions(data, size);
    return 0;
}
