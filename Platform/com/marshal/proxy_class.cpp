#include "com/marshal/proxy_class.h"

#include <algorithm>
#include <map>

#include "automation/automation_errors.h"
#include "base/guarded.h"
#include "com/marshal/proxy.h"

namespace platform::com::marshal {
namespace {

using ClassCache = Guarded<std::map<IID, std::shared_ptr<const ProxyClass>, GuidLess>>;

// Never destroyed: proxies that outlive static destruction still reach their closures.
ClassCache& Cache()
{
    static auto* cache = new ClassCache();
    return *cache;
}

template <class Function>
const void* EntryAddress(Function* function)
{
    return reinterpret_cast<const void*>(function);
}

}  // namespace

HRESULT ProxyClass::For(const IID& iid, std::shared_ptr<const ProxyClass>* proxyClass)
{
    *proxyClass = Cache().With([&](auto& cache) -> std::shared_ptr<const ProxyClass> {
        auto found = cache.find(iid);
        return found == cache.end() ? nullptr : found->second;
    });
    if (*proxyClass)
        return S_OK;

    // Described outside the lock: the registry and the type library take their time. Two threads
    // may build the same class at once; the first one stored is kept.
    InterfaceDescription description;
    FLX_RETURN_IF_FAILED(DescribeInterface(iid, &description));
    std::shared_ptr<const ProxyClass> built;
    FLX_RETURN_IF_FAILED(Build(std::move(description), &built));
    *proxyClass = Cache().With([&](auto& cache) { return cache.emplace(iid, std::move(built)).first->second; });
    return S_OK;
}

HRESULT ProxyClass::Build(InterfaceDescription description, std::shared_ptr<const ProxyClass>* built)
{
    std::shared_ptr<ProxyClass> proxyClass(new ProxyClass(description.iid));
    proxyClass->answers_ = std::move(description.answers);
    proxyClass->table_.assign(kTablePrefix + description.slotCount, nullptr);
    proxyClass->table_[1] = proxyClass->BuildTypeChain(std::move(description.names));
    const void** slots = proxyClass->table_.data() + kTablePrefix;
    slots[0] = EntryAddress(&Proxy::QueryInterfaceEntry);
    slots[1] = EntryAddress(&Proxy::AddRefEntry);
    slots[2] = EntryAddress(&Proxy::ReleaseEntry);

    for (MethodSignature& signature : description.methods) {
        auto method = std::make_unique<ProxyMethod>();
        method->slot = signature.slot;
        method->returnsStatus = signature.returnsStatus;
        method->parameters = std::move(signature.parameters);
        ffi_type* result = method->returnsStatus ? &ffi_type_sint32 : &ffi_type_void;
        if (ffi_prep_cif(&method->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(method->parameters.size()), result,
                         method->parameters.data()) != FFI_OK)
            return DISP_E_BADVARTYPE;
        method->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &method->code));
        if (!method->closure)
            return E_OUTOFMEMORY;  // the class's destructor frees the closures made so far
        // Owned from here, so that a failure below still frees it.
        ProxyMethod& placed = *proxyClass->methods_.emplace_back(std::move(method));
        if (ffi_prep_closure_loc(placed.closure, &placed.cif, &Proxy::ForwardCall, &placed, placed.code) != FFI_OK)
            return E_OUTOFMEMORY;
        slots[placed.slot] = placed.code;
    }
    *built = std::move(proxyClass);
    return S_OK;
}

const std::type_info* ProxyClass::BuildTypeChain(std::vector<std::string> names)
{
    // A class at global scope, as the interfaces are declared, is mangled as its name's length
    // and its name.
    typeNames_.reserve(names.size());
    for (const std::string& name : names)
        typeNames_.push_back(std::to_string(name.size()) + name);
    const abi::__class_type_info* base = nullptr;
    for (auto name = typeNames_.rbegin(); name != typeNames_.rend(); ++name) {
        if (base)
            types_.push_back(std::make_unique<abi::__si_class_type_info>(name->c_str(), base));
        else
            types_.push_back(std::make_unique<abi::__class_type_info>(name->c_str()));
        base = types_.back().get();
    }
    return base;
}

ProxyClass::~ProxyClass()
{
    for (const auto& method : methods_)
        ffi_closure_free(method->closure);
}

bool ProxyClass::Answers(const IID& iid) const
{
    return std::find(answers_.begin(), answers_.end(), iid) != answers_.end();
}

}  // namespace platform::com::marshal
