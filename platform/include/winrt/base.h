/*
 * Runtime objects are modelled on std::shared_ptr: make() builds an implementation, passes it its
 * first reference through made() and returns it as its first listed interface. From there a
 * reference moves between interfaces through try_as and as, which cast from one common root, and
 * crosses a module boundary through detach_abi and attach_abi. Boxed values are objects too:
 * box_value wraps a variant in one, and the unbox functions look for exactly the type that was
 * stored. Failures are thrown as hresult_error types that carry an HRESULT. An event guards its
 * handler list with a mutex but calls the handlers outside it.
 */
#pragma once

// The runtime's projection for C++: strings, objects and boxed values, errors, events and asynchronous
// operations. Objects are reference counted; a projected type is a counted reference to one.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace winrt {

// ---- strings ------------------------------------------------------------------------------------------------

class hstring {
public:
    hstring() = default;
    // A null pointer gives the empty string, because std::wstring must not be built from null. The
    // text ends at the first zero; the view and wstring constructors keep embedded zeros.
    hstring(wchar_t const* text) : m_text(text ? text : L"") {}
    hstring(std::wstring_view text) : m_text(text) {}
    hstring(std::wstring text) : m_text(std::move(text)) {}

    wchar_t const* c_str() const noexcept { return m_text.c_str(); }
    wchar_t const* data() const noexcept { return m_text.data(); }
    uint32_t size() const noexcept { return static_cast<uint32_t>(m_text.size()); }
    bool empty() const noexcept { return m_text.empty(); }
    auto begin() const noexcept { return m_text.begin(); }
    auto end() const noexcept { return m_text.end(); }
    operator std::wstring_view() const noexcept { return m_text; }
    std::wstring const& str() const noexcept { return m_text; }

    friend bool operator==(hstring const& a, hstring const& b) noexcept { return a.m_text == b.m_text; }
    // Null compares equal to the empty string, in line with the constructor. The overload is also
    // needed for literals, which convert equally well to hstring and to std::wstring_view and
    // would make the comparison ambiguous.
    friend bool operator==(hstring const& a, wchar_t const* b) noexcept { return a.m_text == (b ? b : L""); }
    friend bool operator==(hstring const& a, std::wstring_view b) noexcept { return a.m_text == b; }
    friend auto operator<=>(hstring const& a, hstring const& b) noexcept { return a.m_text <=> b.m_text; }
    friend hstring operator+(hstring const& a, std::wstring_view b) { return hstring(a.m_text + std::wstring(b)); }
    friend hstring operator+(std::wstring_view a, hstring const& b) { return hstring(std::wstring(a) + b.m_text); }
    friend hstring operator+(hstring const& a, hstring const& b) { return hstring(a.m_text + b.m_text); }
    // Takes literals, which would otherwise be ambiguous between the view and hstring overloads.
    // The pointer must not be null, since the view is built from it directly.
    friend hstring operator+(hstring const& a, wchar_t const* b) { return a + std::wstring_view(b); }
    friend hstring operator+(wchar_t const* a, hstring const& b) { return std::wstring_view(a) + b; }

private:
    std::wstring m_text;
};

// UTF-8 and back; malformed sequences become U+FFFD.
std::string to_string(std::wstring_view text);
hstring to_hstring(std::string_view utf8);
inline hstring to_hstring(char const* utf8) {
    return to_hstring(std::string_view(utf8));
}
inline hstring to_hstring(std::string const& utf8) {
    return to_hstring(std::string_view(utf8));
}
hstring to_hstring(int32_t value);
hstring to_hstring(uint32_t value);
hstring to_hstring(int64_t value);
hstring to_hstring(double value);
inline hstring to_hstring(float value) {
    return to_hstring(static_cast<double>(value));
}

// ---- errors -------------------------------------------------------------------------------------------------

class hresult_error {
public:
    // The message stays empty here; the constructor that takes only a code looks its text up
    // through message_of.
    hresult_error() : m_code(E_FAIL) {}
    explicit hresult_error(HRESULT code) : m_code(code), m_message(message_of(code)) {}
    hresult_error(HRESULT code, hstring message) : m_code(code), m_message(std::move(message)) {}
    virtual ~hresult_error() = default;

    HRESULT code() const noexcept { return m_code; }
    hstring message() const { return m_message; }
    static hstring message_of(HRESULT code);

private:
    HRESULT m_code;
    hstring m_message;
};

namespace impl {
// Codes of the runtime that not every set of base headers names.
inline constexpr HRESULT error_out_of_bounds = static_cast<HRESULT>(0x8000000B);
inline constexpr HRESULT error_illegal_method_call = static_cast<HRESULT>(0x8000000E);
} // namespace impl

// Each type made by this macro fixes its code, so a catch block can select a failure by type while
// code() still returns the matching HRESULT.
#define SPX_WINRT_ERROR(name, hr)                                                                                      \
    struct name : hresult_error {                                                                                      \
        name() : hresult_error(hr) {}                                                                                  \
        explicit name(hstring message) : hresult_error(hr, std::move(message)) {}                                      \
    };
SPX_WINRT_ERROR(hresult_no_interface, E_NOINTERFACE)
SPX_WINRT_ERROR(hresult_out_of_bounds, impl::error_out_of_bounds)
SPX_WINRT_ERROR(hresult_invalid_argument, E_INVALIDARG)
SPX_WINRT_ERROR(hresult_access_denied, E_ACCESSDENIED)
SPX_WINRT_ERROR(hresult_illegal_method_call, impl::error_illegal_method_call)
SPX_WINRT_ERROR(hresult_not_implemented, E_NOTIMPL)
#undef SPX_WINRT_ERROR

[[noreturn]] void throw_hresult(HRESULT code);
// Only negative codes throw. Success codes other than S_OK, such as S_FALSE, pass silently, so a
// caller that must tell them apart has to look at the code itself.
inline void check_hresult(HRESULT code) {
    if (FAILED(code)) throw_hresult(code);
}
// The code of the exception in flight; call only inside a catch block.
HRESULT to_hresult();

// ---- objects ------------------------------------------------------------------------------------------------

namespace impl {
// The root of every object; interfaces derive from it virtually so that one object can carry several.
struct inspectable_base {
    virtual ~inspectable_base() = default;
    // Called once by make() with the object's first reference; an application object registers itself here.
    virtual void made(std::shared_ptr<inspectable_base> const& self) {}
};
} // namespace impl

struct take_ownership_from_abi_t {};
inline constexpr take_ownership_from_abi_t take_ownership_from_abi{};

namespace Windows::Foundation {

struct IInspectable {
    IInspectable() noexcept = default;
    IInspectable(std::nullptr_t) noexcept {}
    explicit IInspectable(std::shared_ptr<impl::inspectable_base> object) noexcept : m_object(std::move(object)) {}

    explicit operator bool() const noexcept { return m_object != nullptr; }
    // Compares identity, not content: two boxes made separately from the same number are unequal,
    // while two references to one object are equal even when they view different interfaces.
    friend bool operator==(IInspectable const& a, IInspectable const& b) noexcept { return a.m_object == b.m_object; }
    friend bool operator==(IInspectable const& a, std::nullptr_t) noexcept { return !a.m_object; }

    template <class T>
    T try_as() const {
        // The cast has to be dynamic: interfaces derive from the root virtually, and C++ allows no
        // static_cast down from a virtual base. A null reference or an absent interface both end
        // as a null T, without an exception.
        auto abi = std::dynamic_pointer_cast<typename T::abi_type>(m_object);
        return abi ? T(std::shared_ptr<impl::inspectable_base>(m_object)) : T(nullptr);
    }
    template <class T>
    T as() const {
        // A null reference is reported just like a missing interface, with hresult_no_interface.
        // Use try_as where either is an expected outcome.
        T result = try_as<T>();
        if (!result) throw hresult_no_interface();
        return result;
    }

    std::shared_ptr<impl::inspectable_base> const& object() const noexcept { return m_object; }

protected:
    std::shared_ptr<impl::inspectable_base> m_object;
};

} // namespace Windows::Foundation

namespace impl {

// A projected type over the interface Abi: the counted reference and a typed view of it.
template <class Abi>
struct projected : Windows::Foundation::IInspectable {
    using abi_type = Abi;
    projected() noexcept = default;
    projected(std::nullptr_t) noexcept {}
    explicit projected(std::shared_ptr<inspectable_base> object)
        : IInspectable(std::move(object)), m_abi(m_object ? dynamic_cast<Abi*>(m_object.get()) : nullptr) {
        // A null object is accepted and gives a null reference, but an object without the
        // interface is refused. A reference built here from an object therefore has a usable typed
        // view from the start.
        if (m_object && !m_abi) throw hresult_no_interface();
    }
    // The single gate to the interface: calling a method through a null reference becomes an
    // exception here instead of a null dereference.
    Abi* abi() const {
        if (!m_abi) throw hresult_illegal_method_call(L"The object is null");
        return m_abi;
    }

private:
    // Borrowed, not counted: it points into the object that m_object keeps alive. It is kept so
    // that calls need not repeat the dynamic_cast.
    Abi* m_abi = nullptr;
};

} // namespace impl

// The base of an object that the product implements: it carries each listed interface.
template <class D, class... I>
struct implements : I::abi_type..., std::enable_shared_from_this<implements<D, I...>> {
    // Works only once a shared_ptr owns the object. In the constructor of D no owner exists yet
    // and shared_from_this throws std::bad_weak_ptr; work that needs a reference to itself belongs
    // in made().
    std::shared_ptr<D> get_strong() { return std::static_pointer_cast<D>(this->shared_from_this()); }
    std::weak_ptr<D> get_weak() { return get_strong(); }
    using first_interface = std::tuple_element_t<0, std::tuple<I...>>;
};

// Starts the runtime on the calling thread; the layer needs nothing more.
inline void init_apartment() noexcept {}

template <class D, class... Args>
typename D::first_interface make(Args&&... args) {
    std::shared_ptr<impl::inspectable_base> object = std::make_shared<D>(std::forward<Args>(args)...);
    // Runs after construction has finished and a shared_ptr owns the object, so an override may
    // already call get_strong or get_weak. If it throws, the local reference is dropped and the
    // caller gets no object.
    object->made(object);
    return typename D::first_interface(std::move(object));
}

// Crossing a module boundary by pointer: detach hands over one reference, attach takes it back.
template <class T>
void* detach_abi(T const& object) {
    // The pointer is a heap-allocated shared_ptr that holds an additional reference; the source
    // object keeps its own. Each non-null result must go to attach_abi exactly once, or the object
    // stays alive. A null reference crosses as a null pointer.
    return object ? new std::shared_ptr<impl::inspectable_base>(object.object()) : nullptr;
}
template <class T>
T attach_abi(void* abi) {
    if (!abi) return T(nullptr);
    // The holder is deleted on every way out, also when as<T>() throws because the object lacks
    // the interface. The result takes its own reference before the holder gives up the one handed
    // over.
    std::unique_ptr<std::shared_ptr<impl::inspectable_base>> owned(
        static_cast<std::shared_ptr<impl::inspectable_base>*>(abi));
    return Windows::Foundation::IInspectable(*owned).as<T>();
}

// ---- time ---------------------------------------------------------------------------------------------------

// The runtime's wall clock: 100-nanosecond ticks of universal time since 1601-01-01.
struct clock {
    using rep = int64_t;
    using period = std::ratio<1, 10'000'000>;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<clock, duration>;
    // The wall clock can be set forwards or backwards, so differences between two readings are not
    // reliable as elapsed time.
    static constexpr bool is_steady = false;
    // Seconds from 1601-01-01 to 1970-01-01.
    static constexpr int64_t kUnixEpochOffset = 11'644'473'600;

    static time_point now() noexcept;
    // The offset is added before scaling: 0 seconds becomes 11'644'473'600 * 10'000'000 =
    // 116'444'736'000'000'000 ticks. The product must fit in int64_t, which limits seconds to
    // roughly 910 billion.
    static time_point from_time_t(int64_t seconds) noexcept {
        return time_point(duration((seconds + kUnixEpochOffset) * 10'000'000));
    }
    // Integer division drops the fraction of a second: 116'444'736'015'000'000 ticks, 1.5 seconds
    // after 1970 began, gives 1. A round trip through time_t therefore loses anything finer than a
    // second.
    static int64_t to_time_t(time_point when) noexcept {
        return when.time_since_epoch().count() / 10'000'000 - kUnixEpochOffset;
    }
};

// ---- boxed values -------------------------------------------------------------------------------------------

namespace Windows::Foundation {

// Wider than what can be boxed here: the variant below has seven alternatives, and kinds such as
// UInt8, Char16 or DateTime have none among them.
enum class PropertyType : int32_t {
    Empty = 0,
    UInt8 = 1,
    Int16 = 2,
    UInt16 = 3,
    Int32 = 4,
    UInt32 = 5,
    Int64 = 6,
    UInt64 = 7,
    Single = 8,
    Double = 9,
    Char16 = 10,
    Boolean = 11,
    String = 12,
    Inspectable = 13,
    DateTime = 14,
    TimeSpan = 15,
};

// The time types are declared after the kinds of boxed value named like them, so that the kinds hide nothing.
using TimeSpan = clock::duration;
using DateTime = clock::time_point;

} // namespace Windows::Foundation

namespace impl {

using boxed = std::variant<int32_t, uint32_t, int64_t, float, double, bool, hstring>;

struct property_value : virtual inspectable_base {
    explicit property_value(boxed boxed_value) : value(std::move(boxed_value)) {}
    Windows::Foundation::PropertyType Type() const noexcept;
    // Constant after construction, so references that share one box can read it without a lock;
    // changing a value means making a new box.
    boxed const value;
};

template <class T>
constexpr bool is_boxable =
    std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, hstring>;

} // namespace impl

namespace Windows::Foundation {

struct IPropertyValue : impl::projected<impl::property_value> {
    using projected::projected;
    PropertyType Type() const { return abi()->Type(); }
};

} // namespace Windows::Foundation

template <class T>
Windows::Foundation::IInspectable box_value(T const& value) {
    // Literals, wide pointers and views are turned into hstring first, so that text has one stored
    // type. hstring is itself convertible to a view and must be excluded, or this branch would
    // call itself without end.
    if constexpr (std::is_convertible_v<T, std::wstring_view> && !std::is_same_v<T, hstring>) {
        return box_value(hstring(std::wstring_view(value)));
    } else {
        // Insists on an exact type, so the stored alternative is the one the caller named and not
        // one the variant picked by conversion.
        static_assert(impl::is_boxable<T>, "only numbers, booleans and strings are boxed");
        return Windows::Foundation::IInspectable(std::make_shared<impl::property_value>(impl::boxed(value)));
    }
}

template <class T>
std::optional<T> unbox_optional(Windows::Foundation::IInspectable const& value) {
    auto* boxed = value ? dynamic_cast<impl::property_value*>(value.object().get()) : nullptr;
    if (!boxed) return std::nullopt;
    // The type must match exactly; numbers are not converted. box_value(5) stores an int32_t, so
    // asking for int64_t yields nullopt although 5 would fit.
    if (auto* held = std::get_if<T>(&boxed->value)) return *held;
    return std::nullopt;
}

// The value of the box; a box of another type, or none, is refused as Windows refuses it.
template <class T>
T unbox_value(Windows::Foundation::IInspectable const& value) {
    if (auto held = unbox_optional<T>(value)) return *held;
    throw hresult_no_interface(value ? L"The value is not of the requested type" : L"The value is null");
}

// Null, an object that is not a box and a box of another type all give the fallback, with no sign
// of which it was. With box_value(5), unbox_value_or<int64_t>(box, 9) returns 9.
template <class T>
T unbox_value_or(Windows::Foundation::IInspectable const& value, T const& fallback) {
    auto held = unbox_optional<T>(value);
    return held ? *held : fallback;
}

// ---- events -------------------------------------------------------------------------------------------------

struct event_token {
    int64_t value = 0;
    explicit operator bool() const noexcept { return value != 0; }
};

// A list of handlers; raising it calls a copy, so a handler may remove itself.
template <class Delegate>
class event {
public:
    event_token add(Delegate handler) {
        std::lock_guard lock(m_mutex);
        // Counting starts at 1, so a default token with value 0 matches no handler and tests
        // false. Numbers are not reused after a removal, so an old token cannot remove a newer
        // handler.
        event_token token{++m_next};
        m_handlers.emplace_back(token.value, std::move(handler));
        return token;
    }
    void remove(event_token token) {
        std::lock_guard lock(m_mutex);
        // An unknown or already removed token matches nothing and is ignored, so removing twice
        // does no harm.
        std::erase_if(m_handlers, [&](auto const& entry) { return entry.first == token.value; });
    }
    template <class... Args>
    void operator()(Args const&... args) const {
        std::vector<std::pair<int64_t, Delegate>> handlers;
        {
            // The lock covers only the copy. std::mutex is not recursive, so a handler that called
            // add or remove while it was held would deadlock.
            std::lock_guard lock(m_mutex);
            handlers = m_handlers;
        }
        // Handlers run in the order they were added, on the raising thread. One removed during the
        // raise may still be called from the copy, so what it uses must outlive that call; one
        // added meanwhile waits for the next raise. An exception from a handler ends the loop and
        // skips the rest.
        for (auto const& [token, handler] : handlers) handler(args...);
    }
    // Only a snapshot: another thread may add or remove a handler right after the lock is
    // released. Raising an event with no handlers does nothing, so this test is not required
    // first.
    explicit operator bool() const {
        std::lock_guard lock(m_mutex);
        return !m_handlers.empty();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int64_t, Delegate>> m_handlers;
    int64_t m_next = 0;
};

namespace Windows::Foundation {
template <class Sender, class Args>
using TypedEventHandler = std::function<void(Sender const&, Args const&)>;
// The sender arrives untyped, so a handler that needs its interface asks for it with as or try_as;
// TypedEventHandler passes the sender in its own type.
template <class Args>
using EventHandler = std::function<void(IInspectable const&, Args const&)>;
} // namespace Windows::Foundation

} // namespace winrt

namespace winrt {
// An array that the runtime hands to its caller.
template <class T>
struct com_array : std::vector<T> {
    using std::vector<T>::vector;
};
} // namespace winrt
