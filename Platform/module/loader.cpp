#include "module/loader.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "module/dynamic_linker.h"
#include "module/elf_image.h"
#include "module/image_source.h"

namespace platform::module {

namespace {

constexpr char kEntryPointName[] = "DllMain";

bool IsPath(std::string_view name)
{
    return name.find('/') != std::string_view::npos;
}

std::string AbsolutePath(const std::string& name)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(name, error);
    return error ? name : absolute.lexically_normal().string();
}

// The resources of a module image; an image without the section has none.
Result<ResourceTable> ReadResources(const ImageSource& image, ImageUse use)
{
    auto section = FLX_TRY(ReadResourceSection(image, use));
    if (!section)
        return ResourceTable();
    return ResourceTable::Parse(std::move(*section));
}

Result<ResourceTable> ReadResourcesFromFile(const std::string& path, ImageUse use)
{
    auto file = FLX_TRY(FileImage::Open(path));
    return ReadResources(*file, use);
}

// A library that is in the process but has no entry gets a pinned one: we did not load it, so we
// neither attach it nor unload it. `reference` is a linker reference the entry keeps (or drops,
// when the library has an entry already). A malformed resource blob counts as none here: the
// library is loaded regardless.
Result<HMODULE> AdoptLoaded(void* reference, const void* identity, bool counted)
{
    if (HMODULE existing = ModuleTable::The().FindImage(identity)) {
        if (reference)
            linker::Close(reference);
        if (counted && !ModuleTable::The().AddReference(existing))
            return Failure {ERROR_MOD_NOT_FOUND};
        return existing;
    }
    std::string path = linker::FileName(identity);
    auto resources =
        path.empty() ? Result<ResourceTable>(ResourceTable()) : ReadResourcesFromFile(path, ImageUse::Data);
    auto module = std::make_shared<const Module>(Module::Kind::Image, path, reference, identity, nullptr,
                                                 resources.Ok() ? resources.Take() : ResourceTable());
    HMODULE handle = ModuleTable::The().Insert(std::move(module), true);
    if (!handle) {
        if (reference)
            linker::Close(reference);
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    }
    return handle;
}

// A library the linker has just loaded for us: enter it, then let its DllMain attach it. DllMain
// runs with the entry in place (so it may look itself up) and the loader lock held.
Result<HMODULE> Attach(void* library, std::string path, ResourceTable resources)
{
    const void* identity = linker::Identity(library);
    if (ModuleTable::The().FindImage(identity))  // the same file under another name
        return AdoptLoaded(library, identity, true);
    auto entryPoint = reinterpret_cast<DllMainFunction>(linker::OwnSymbol(library, kEntryPointName));
    auto module = std::make_shared<const Module>(Module::Kind::Image, std::move(path), library, identity, entryPoint,
                                                 std::move(resources));
    HMODULE handle = ModuleTable::The().Insert(std::move(module), false);
    if (!handle) {
        linker::Close(library);
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    }
    if (entryPoint && !entryPoint(handle, DLL_PROCESS_ATTACH, nullptr)) {
        // As the platform does: a refused attach is followed by a detach, then the unload.
        entryPoint(handle, DLL_PROCESS_DETACH, nullptr);
        (void)ModuleTable::The().Remove(handle);
        linker::Close(library);
        return Failure {ERROR_DLL_INIT_FAILED};
    }
    return handle;
}

// A data file named without a '/': the directories of LD_LIBRARY_PATH, then the program's.
std::optional<std::string> SearchDataFile(const std::string& name)
{
    std::vector<std::string> directories;
    if (const char* searchPath = std::getenv("LD_LIBRARY_PATH")) {
        std::string_view rest(searchPath);
        while (true) {
            auto colon = rest.find(':');
            std::string_view directory = rest.substr(0, colon);
            directories.emplace_back(directory.empty() ? "." : directory);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    std::string program = linker::FileName(linker::ProgramIdentity());
    if (!program.empty())
        directories.push_back(std::filesystem::path(program).parent_path().string());
    for (const std::string& directory : directories) {
        std::error_code error;
        auto candidate = std::filesystem::path(directory) / name;
        if (std::filesystem::is_regular_file(candidate, error))
            return AbsolutePath(candidate.string());
    }
    return std::nullopt;
}

Result<HMODULE> EnterDataFile(const ImageSource& image, std::string path)
{
    auto resources = FLX_TRY(ReadResources(image, ImageUse::Data));
    auto module = std::make_shared<const Module>(Module::Kind::DataFile, std::move(path), nullptr, nullptr, nullptr,
                                                 std::move(resources));
    HMODULE handle = ModuleTable::The().Insert(std::move(module), false);
    if (!handle)
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    return handle;
}

}  // namespace

Result<HMODULE> LoadImage(const char* name)
{
    std::lock_guard loader(LoaderLock());
    if (IsPath(name)) {
        // Checked before the linker sees it, so that a file which is no module is refused
        // without running anything.
        auto resources = FLX_TRY(ReadResourcesFromFile(name, ImageUse::Execution));
        if (void* loaded = linker::Open(name, true))
            return AdoptLoaded(loaded, linker::Identity(loaded), true);
        void* library = linker::Open(name, false);
        if (!library)
            return Failure {ERROR_MOD_NOT_FOUND};  // a sound file: a dependency is missing
        return Attach(library, AbsolutePath(name), std::move(resources));
    }
    if (void* loaded = linker::Open(name, true))
        return AdoptLoaded(loaded, linker::Identity(loaded), true);
    void* library = linker::Open(name, false);
    if (!library)
        return Failure {ERROR_MOD_NOT_FOUND};
    std::string path = linker::FileName(linker::Identity(library));
    auto resources = ReadResourcesFromFile(path, ImageUse::Execution);
    if (!resources.Ok()) {
        linker::Close(library);
        return Failure {ERROR_BAD_EXE_FORMAT};
    }
    return Attach(library, std::move(path), resources.Take());
}

Result<HMODULE> LoadDataFile(const char* name)
{
    std::lock_guard loader(LoaderLock());
    std::string path;
    if (IsPath(name)) {
        path = AbsolutePath(name);
    } else {
        if (void* loaded = linker::Open(name, true))
            return AdoptLoaded(loaded, linker::Identity(loaded), true);
        auto found = SearchDataFile(name);
        if (!found)
            return Failure {ERROR_MOD_NOT_FOUND};
        path = *found;
    }
    // Opened first: a directory or a FIFO is refused here, before the linker would open it.
    auto file = FLX_TRY(FileImage::Open(path));
    if (void* loaded = linker::Open(path.c_str(), true))
        return AdoptLoaded(loaded, linker::Identity(loaded), true);
    return EnterDataFile(*file, std::move(path));
}

Result<void> Unload(HMODULE handle)
{
    std::lock_guard loader(LoaderLock());
    auto module = ModuleTable::The().Lookup(handle);
    if (!module)
        return Failure {ERROR_MOD_NOT_FOUND};
    switch (ModuleTable::The().DropReference(handle)) {
    case ModuleTable::Drop::NotLive:
        return Failure {ERROR_MOD_NOT_FOUND};
    case ModuleTable::Drop::Kept:
        return {};
    case ModuleTable::Drop::Last:
        break;
    }
    if (module->entryPoint)
        module->entryPoint(handle, DLL_PROCESS_DETACH, nullptr);
    (void)ModuleTable::The().Remove(handle);
    if (module->library)
        linker::Close(module->library);
    return {};
}

Result<HMODULE> ProgramModule()
{
    // The program's entry is pinned, so once made it stays valid for the process's life.
    static std::atomic<HMODULE> program {nullptr};
    if (HMODULE known = program.load(std::memory_order_acquire))
        return known;
    std::lock_guard loader(LoaderLock());
    if (HMODULE known = program.load(std::memory_order_acquire))
        return known;
    auto made = AdoptLoaded(linker::Open(nullptr, false), linker::ProgramIdentity(), false);
    if (made.Ok())
        program.store(made.Value(), std::memory_order_release);
    return made;
}

Result<HMODULE> LoadedModuleNamed(const char* name)
{
    std::lock_guard loader(LoaderLock());
    if (HMODULE known = ModuleTable::The().FindImageNamed(name))
        return known;
    void* loaded = linker::Open(name, true);
    if (!loaded)
        return Failure {ERROR_MOD_NOT_FOUND};
    return AdoptLoaded(loaded, linker::Identity(loaded), false);
}

Result<HMODULE> LoadedModuleAt(const void* address)
{
    const void* identity = linker::IdentityAt(address);
    if (!identity)
        return Failure {ERROR_MOD_NOT_FOUND};
    if (identity == linker::ProgramIdentity())
        return ProgramModule();
    std::lock_guard loader(LoaderLock());
    if (HMODULE known = ModuleTable::The().FindImage(identity))
        return known;
    return AdoptLoaded(linker::Reference(identity), identity, false);
}

Result<std::shared_ptr<const Module>> ModuleOrProgram(HMODULE handle)
{
    if (!handle) {
        auto program = FLX_TRY(ProgramModule());
        handle = program;
    }
    auto module = ModuleTable::The().Lookup(handle);
    if (!module)
        return Failure {ERROR_INVALID_HANDLE};
    return module;
}

HMODULE LoadDataFileFromMemory(const void* bytes, size_t size)
{
    if (!bytes && size != 0)
        return FailWith(ERROR_INVALID_PARAMETER, HMODULE {});
    std::lock_guard loader(LoaderLock());
    MemoryImage image(std::span(static_cast<const uint8_t*>(bytes), size));
    auto loaded = EnterDataFile(image, std::string());
    if (!loaded.Ok())
        return FailWith(loaded.Error(), HMODULE {});
    return loaded.Value();
}

}  // namespace platform::module
