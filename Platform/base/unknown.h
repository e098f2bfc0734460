// The root of every component interface.
//
// Interfaces are C++ abstract classes without virtual destructors, so that the slots of their
// function tables follow declaration order exactly: slot 0 QueryInterface, 1 AddRef, 2 Release,
// then the interface's own methods in order, derived interfaces after their base. An object is
// released through Release, never deleted through an interface pointer.
#pragma once

#include "base/errors.h"
#include "base/guid.h"
#include "base/types.h"

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
using LPUNKNOWN = IUnknown*;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
