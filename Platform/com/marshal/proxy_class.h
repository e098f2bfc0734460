// The function table that every proxy of one interface shares.
//
// Built once per IID from its InterfaceDescription: slots 0-2 are the proxy's own IUnknown
// functions, every method slot is a libffi closure over the method's call signature whose user
// data is that slot's ProxyMethod. Before slot 0 sits what the C++ ABI puts before every
// function table: the offset to the object's start (0) and its run-time type, a chain of classes
// named after the interfaces down to IUnknown (ICounter, IDispatch, IUnknown). C++ callers
// therefore see a proxy as an object of a class derived from its interface: typeid, dynamic_cast
// and the undefined-behaviour sanitizer's check of virtual calls accept it.
//
// A closure finds its proxy through its first argument, `this`, so the closures serve every
// proxy of the interface. Classes are kept for the rest of the process (an interface's
// description never changes under its IID), so a proxy's table and closures stay valid for as
// long as anything could call them. Any thread.
#pragma once

#include <cxxabi.h>
#include <memory>
#include <string>
#include <vector>

#include <ffi.h>

#include "com/marshal/interface_description.h"

namespace platform::com::marshal {

// One method slot: what a closure receives as user data and what the forwarded call uses.
struct ProxyMethod {
    unsigned slot = 0;
    bool returnsStatus = true;
    std::vector<ffi_type*> parameters;  // the cif points into this
    ffi_cif cif {};
    ffi_closure* closure = nullptr;
    void* code = nullptr;  // the closure's entry address, in the table
};

class ProxyClass {
public:
    // The class for `iid`, described and built on first use. The errors of DescribeInterface, or
    // E_OUTOFMEMORY when libffi cannot make a closure.
    [[nodiscard]] static HRESULT For(const IID& iid, std::shared_ptr<const ProxyClass>* proxyClass);

    ProxyClass(const ProxyClass&) = delete;
    ProxyClass& operator=(const ProxyClass&) = delete;
    ~ProxyClass();

    [[nodiscard]] const IID& Iid() const { return iid_; }
    // Slot 0 of the function table.
    [[nodiscard]] const void* const* Table() const { return table_.data() + kTablePrefix; }
    // Whether a proxy of this class answers QueryInterface for `iid` with itself.
    [[nodiscard]] bool Answers(const IID& iid) const;

private:
    explicit ProxyClass(const IID& iid) : iid_(iid) {}

    // The offset-to-object and run-time type entries before slot 0.
    static constexpr size_t kTablePrefix = 2;

    [[nodiscard]] static HRESULT Build(InterfaceDescription description, std::shared_ptr<const ProxyClass>* built);
    // The run-time type chain for `names` (most derived first); its most derived class.
    [[nodiscard]] const std::type_info* BuildTypeChain(std::vector<std::string> names);

    IID iid_;
    std::vector<IID> answers_;
    std::vector<std::string> typeNames_;  // mangled; the type infos point into these
    std::vector<std::unique_ptr<abi::__class_type_info>> types_;
    std::vector<std::unique_ptr<ProxyMethod>> methods_;  // stable addresses: the closures' user data
    std::vector<const void*> table_;
};

}  // namespace platform::com::marshal
