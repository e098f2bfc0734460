/*
 * Keeps the registered window classes in a list and gives each case-folded name one atom for the
 * table's whole life. Register checks the definition and refuses a clash with the same instance or
 * between two global classes. It then takes the name's atom from AtomFor and appends an immutable
 * record. Find and FindExact look records up by name or atom, and Remove erases one by pointer.
 */
#include "window/class_table.h"

#include <cstring>
#include <strings.h>

#include "base/utf.h"

namespace platform::window {

// A name registered again after unregistering gets its old atom back, so "Foo" and a later "FOO"
// share one atom.
Result<ATOM> ClassTable::AtomFor(const std::string& foldedName)
{
    if (auto found = atoms_.find(foldedName); found != atoms_.end())
        return found->second;
    if (nextAtom_ == 0)  // wrapped past 0xFFFF: the atom range is used up
        return Failure {ERROR_NOT_ENOUGH_MEMORY};
    const ATOM atom = nextAtom_++;
    atoms_.emplace(foldedName, atom);
    return atom;
}

Result<ATOM> ClassTable::Register(const WNDCLASSA& definition)
{
    const LPCSTR name = definition.lpszClassName;
    if (!name || IsIntAtom(name) || !*name || std::strlen(name) > kMaxNameLength || !definition.lpfnWndProc ||
        definition.cbClsExtra < 0 || definition.cbClsExtra > kMaxExtraBytes || definition.cbWndExtra < 0 ||
        definition.cbWndExtra > kMaxExtraBytes)
        return Failure {ERROR_INVALID_PARAMETER};

    const bool global = (definition.style & CS_GLOBALCLASS) != 0;
    for (const auto& existing : classes_) {
        if (!Matches(*existing, name))
            continue;
        // Instances A and B may each register "foo", and both records then share one atom. B's
        // global class clashes with A's only when A's is global too.
        if (existing->instance == definition.hInstance || (global && (existing->style & CS_GLOBALCLASS)))
            return Failure {ERROR_CLASS_ALREADY_EXISTS};
    }

    const ATOM atom = FLX_TRY(AtomFor(LowerCaseAscii(name)));
    auto record = std::make_shared<WindowClass>();
    record->name = name;
    record->atom = atom;
    record->style = definition.style;
    record->procedure = definition.lpfnWndProc;
    record->classExtraBytes = definition.cbClsExtra;
    record->windowExtraBytes = definition.cbWndExtra;
    record->instance = definition.hInstance;
    record->icon = definition.hIcon;
    record->cursor = definition.hCursor;
    record->background = definition.hbrBackground;
    record->menuName = definition.lpszMenuName;
    classes_.push_back(std::move(record));
    return atom;
}

bool ClassTable::Matches(const WindowClass& windowClass, LPCSTR nameOrAtom) const
{
    // An atom argument is compared by value; a string is compared with ASCII case ignored.
    if (IsIntAtom(nameOrAtom))
        return windowClass.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(nameOrAtom));
    return ::strcasecmp(windowClass.name.c_str(), nameOrAtom) == 0;
}

std::shared_ptr<const WindowClass> ClassTable::FindExact(LPCSTR nameOrAtom, HINSTANCE instance) const
{
    if (!nameOrAtom)
        return nullptr;
    for (const auto& windowClass : classes_)
        if (windowClass->instance == instance && Matches(*windowClass, nameOrAtom))
            return windowClass;
    return nullptr;
}

std::shared_ptr<const WindowClass> ClassTable::Find(LPCSTR nameOrAtom, HINSTANCE instance) const
{
    // The instance's own class wins over a global class of the same name.
    if (auto own = FindExact(nameOrAtom, instance))
        return own;
    if (!nameOrAtom)
        return nullptr;
    for (const auto& windowClass : classes_)
        if ((windowClass->style & CS_GLOBALCLASS) && Matches(*windowClass, nameOrAtom))
            return windowClass;
    return nullptr;
}

void ClassTable::Remove(const WindowClass* windowClass)
{
    // Records are matched by pointer identity, so only the record FindExact returned is erased.
    // Any shared_ptr still held elsewhere keeps that record alive.
    std::erase_if(classes_, [windowClass](const auto& entry) { return entry.get() == windowClass; });
}

}  // namespace platform::window
