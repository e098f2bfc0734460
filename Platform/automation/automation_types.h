// Scalar types of the automation layer: VARTYPE and its VT_* values, VARIANT_BOOL, DATE, CY and
// DECIMAL, the identifiers of dispatch members and the locale identifiers.
//
// These are plain values with the platform's sizes and layouts; nothing here owns memory. The
// functions that interpret them (variant.h, safearray.h) are callable from any thread.
#pragma once

#include <cstddef>

#include "base/types.h"

using FLOAT = float;
using DOUBLE = double;

// The kind of value a VARIANT holds, or the element kind of a SAFEARRAY: a base type in the low
// twelve bits, optionally with VT_ARRAY (a SAFEARRAY of the base type) or VT_BYREF (a pointer to
// the value) added.
using VARTYPE = USHORT;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0x00,
    VT_NULL = 0x01,
    VT_I2 = 0x02,
    VT_I4 = 0x03,
    VT_R4 = 0x04,
    VT_R8 = 0x05,
    VT_CY = 0x06,
    VT_DATE = 0x07,
    VT_BSTR = 0x08,
    VT_DISPATCH = 0x09,
    VT_ERROR = 0x0A,
    VT_BOOL = 0x0B,
    VT_VARIANT = 0x0C,
    VT_UNKNOWN = 0x0D,
    VT_DECIMAL = 0x0E,
    VT_I1 = 0x10,
    VT_UI1 = 0x11,
    VT_UI2 = 0x12,
    VT_UI4 = 0x13,
    VT_I8 = 0x14,
    VT_UI8 = 0x15,
    VT_INT = 0x16,
    VT_UINT = 0x17,
    VT_VOID = 0x18,
    VT_HRESULT = 0x19,
    VT_PTR = 0x1A,
    VT_SAFEARRAY = 0x1B,
    VT_CARRAY = 0x1C,
    VT_USERDEFINED = 0x1D,
    VT_LPSTR = 0x1E,
    VT_LPWSTR = 0x1F,
    VT_RECORD = 0x24,
    VT_INT_PTR = 0x25,
    VT_UINT_PTR = 0x26,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// A boolean of the automation layer: all bits set for true.
using VARIANT_BOOL = SHORT;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Days since 1899-12-30 00:00; the fraction is the time of day. For dates before that day the
// integer part counts days backwards while the fraction still runs forwards through the day
// (-1.25 is 1899-12-29 06:00).
using DATE = double;

// Currency: a 64-bit integer scaled by 10 000.
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
};
using CURRENCY = CY;
static_assert(sizeof(CY) == 8 && alignof(CY) == 8, "CY is one 64-bit integer");

// A 96-bit unsigned integer (Hi32:Lo64) divided by 10^scale, with a separate sign.
struct DECIMAL {
    USHORT wReserved;
    union {
        struct {
            BYTE scale;  // 0 to 28
            BYTE sign;   // 0 or DECIMAL_NEG
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
};
constexpr BYTE DECIMAL_NEG = 0x80;
constexpr BYTE DECIMAL_MAX_SCALE = 28;
static_assert(sizeof(DECIMAL) == 16 && alignof(DECIMAL) == 8, "DECIMAL is 16 bytes");
static_assert(offsetof(DECIMAL, scale) == 2 && offsetof(DECIMAL, sign) == 3 && offsetof(DECIMAL, Hi32) == 4 &&
                  offsetof(DECIMAL, Lo64) == 8,
              "DECIMAL field offsets");

// Members of a dispatch interface.
using DISPID = LONG;
using MEMBERID = DISPID;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;
constexpr DISPID DISPID_CONSTRUCTOR = -6;
constexpr DISPID DISPID_DESTRUCTOR = -7;
constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Locales. Every locale formats and reads numbers and dates like US English here.
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
