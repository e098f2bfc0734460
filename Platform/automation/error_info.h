// Error objects: rich error information that a failing method leaves for its caller.
//
// A method that fails builds an object with CreateErrorInfo, fills it through ICreateErrorInfo
// (source, description, help file and context, the interface's IID), and hands it to
// SetErrorInfo. The caller, on the same thread, takes it with GetErrorInfo, which clears the
// thread's slot. Each thread has its own slot; a thread's object is released when the thread
// ends. An object advertises that its methods leave error objects through ISupportErrorInfo.
//
// The objects made by CreateErrorInfo may be used and reference-counted from any thread.
#pragma once

#include "automation/automation_errors.h"
#include "automation/bstr.h"
#include "base/guid.h"
#include "base/unknown.h"

inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// The getters hand out new BSTRs the caller frees (null where nothing was set).
struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

// The setters copy the strings they are given; a null string clears the field.
struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

// S_OK when the interface's methods leave error objects, S_FALSE otherwise.
struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

// A new, empty error object with one reference. E_INVALIDARG for a null result pointer.
PLATFORM_API HRESULT CreateErrorInfo(ICreateErrorInfo** result);
// Replaces the calling thread's error object (null clears it). reserved must be 0.
PLATFORM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the calling thread's error object to the caller and clears the slot; S_FALSE and null
// when there is none. reserved must be 0.
PLATFORM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
