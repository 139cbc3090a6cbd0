#pragma once

// String-keyed maps of boxed values: the messages of an app service and the app's settings.
#include <winrt/Windows.Foundation.h>

namespace winrt {

namespace impl {

// The map behind IPropertySet; ValueSet and PropertySet keep it in memory, the app's settings on disk.
struct property_set : virtual inspectable_base {
    using entries = std::vector<std::pair<hstring, Windows::Foundation::IInspectable>>;
    virtual bool Insert(hstring const& key, Windows::Foundation::IInspectable const& value) = 0;
    virtual Windows::Foundation::IInspectable TryLookup(hstring const& key) const = 0;
    virtual bool HasKey(hstring const& key) const = 0;
    virtual void Remove(hstring const& key) = 0;
    virtual void Clear() = 0;
    virtual uint32_t Size() const = 0;
    // The entries in key order, as one consistent view.
    virtual entries Snapshot() const = 0;
};

struct memory_property_set : property_set {
    bool Insert(hstring const& key, Windows::Foundation::IInspectable const& value) override;
    Windows::Foundation::IInspectable TryLookup(hstring const& key) const override;
    bool HasKey(hstring const& key) const override;
    void Remove(hstring const& key) override;
    void Clear() override;
    uint32_t Size() const override;
    entries Snapshot() const override;

private:
    mutable std::mutex m_mutex;
    std::map<hstring, Windows::Foundation::IInspectable> m_values;
};

} // namespace impl

namespace Windows::Foundation::Collections {

template <class K, class V>
struct IKeyValuePair {
    K key;
    V value;
    K Key() const { return key; }
    V Value() const { return value; }
};

struct IPropertySet : impl::projected<impl::property_set> {
    using projected::projected;

    // Adds or replaces; true when a value was replaced.
    bool Insert(hstring const& key, IInspectable const& value) const { return abi()->Insert(key, value); }
    // The value; a missing key is refused with E_BOUNDS.
    IInspectable Lookup(hstring const& key) const {
        IInspectable value = abi()->TryLookup(key);
        if (!value && !abi()->HasKey(key)) throw hresult_out_of_bounds(L"The key is not present: " + key);
        return value;
    }
    IInspectable TryLookup(hstring const& key) const { return abi()->TryLookup(key); }
    bool HasKey(hstring const& key) const { return abi()->HasKey(key); }
    void Remove(hstring const& key) const { abi()->Remove(key); }
    void Clear() const { abi()->Clear(); }
    uint32_t Size() const { return abi()->Size(); }

    std::vector<IKeyValuePair<hstring, IInspectable>> entries() const {
        std::vector<IKeyValuePair<hstring, IInspectable>> out;
        for (auto& [key, value] : abi()->Snapshot()) out.push_back({key, value});
        return out;
    }
};

struct ValueSet : IPropertySet {
    ValueSet() : IPropertySet(std::make_shared<impl::memory_property_set>()) {}
    ValueSet(std::nullptr_t) noexcept {}
    explicit ValueSet(std::shared_ptr<impl::inspectable_base> object) : IPropertySet(std::move(object)) {}
};

struct PropertySet : IPropertySet {
    PropertySet() : IPropertySet(std::make_shared<impl::memory_property_set>()) {}
    PropertySet(std::nullptr_t) noexcept {}
    explicit PropertySet(std::shared_ptr<impl::inspectable_base> object) : IPropertySet(std::move(object)) {}
};

} // namespace Windows::Foundation::Collections

} // namespace winrt
